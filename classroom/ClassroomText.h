#pragma once
// Small rules of the classroom window that need no window: control lists,
// the line tool of a line type, and which addresses may be shared.
#include <string>
#include <string_view>
#include <vector>

// The board controls that drawing permission switches, one text with ';'
// between the names.
inline constexpr char16_t kBoardToolControls[] =
    u"dlgclassroom_button_tools1; dlgclassroom_button_tools3; dlgclassroom_button_tools4; "
    u"dlgclassroom_button_tools5; dlgclassroom_button_tools6; dlgclassroom_button_tools7; "
    u"dlgclassroom_button_tools8; dlgclassroom_button_tools9; dlgclassroom_button_tools10; "
    u"dlgclassroom_button_tools11; dlgclassroom_button_tools12; dlgclassroom_button_tools13; "
    u"dlgclassroom_button_tools15; dlgclassroom_combobox_transparent; dlgclassroom_combobox_tools14; "
    u"dlgclassroom_combobox_interactivefont_font; dlgclassroom_combobox_interactivefont_fontsize";

// The names of a ';'-separated list, white space around each removed, empty
// names dropped.
std::vector<std::u16string> SplitControlList(std::u16string_view list);

// The whiteboard tool of the line type list's text: "直线" 1, "水平线" 2,
// anything else 0 (the pen).
int LineToolOf(std::u16string_view lineType);

// Whether an address shared with the classroom is a web page: http:// or
// https:// (any case) followed by a host. Others (file:, javascript:, a
// program's own scheme) are never followed.
bool IsSharableWebAddress(std::u16string_view address);
