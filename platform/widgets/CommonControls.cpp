/*
 * Registers the tooltip, edit, rich edit, combo box and date-time picker window classes, one after
 * the other, in a single call.
 */
#include "platform/widgets/CommonControls.h"

#include "platform/widgets/ComboBox.h"
#include "platform/widgets/DateTimePicker.h"
#include "platform/widgets/Edit.h"
#include "platform/widgets/RichEdit.h"
#include "platform/widgets/Tooltip.h"

namespace platform {

void RegisterCommonControls() {
  RegisterTooltipClass();
  RegisterEditClass();
  RegisterRichEditClass();
  RegisterComboBoxClass();
  RegisterDateTimePickerClass();
}

}  // namespace platform
