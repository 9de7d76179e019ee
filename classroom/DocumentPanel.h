#pragma once
// The document panel's rules that need no window: tab names and labels, the
// look of the transfer state, the open-file filter, who may turn pages, and
// the record of the documents this client opened itself.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/widgets/Dialogs.h"

class CRoomSession;

// The document id of a tab named "文档_%d"; 0 for any other name.
int32_t DocumentOfTab(const std::u16string& tabName);
// "文档_%d" of the id.
std::u16string DocumentTabName(int32_t document);

// The file name of `path` without its folder and extension (the tab's
// tooltip), and the tab's text: names longer than 7 characters show their
// first 4 and "...", shorter ones whole.
std::u16string DocumentShownName(const std::u16string& path);
std::u16string DocumentTabLabel(const std::u16string& path);

// The look of "dlgclassroom_docdownloadstate" for a transfer report:
// direction 0 download, 1 upload; state -1 started, -2 done, -3 failed,
// else percent.
struct TransferStateLook {
  std::u16string style;
  std::u16string text;
};
TransferStateLook TransferStateLookOf(int direction, int state);

// The open-file dialog's filters, in the order offered: each a description
// and its patterns.
std::vector<platform::FileFilter> OpenDocumentFilters();

// Whether the local user may turn pages, open, close and switch documents:
// only the whiteboard holder with full control (a pen-only holder draws).
bool MayControlDocuments(const CRoomSession& session);

// The documents this client opened itself, by user, classroom and document id,
// with the local file each was converted from and the names of its page
// images. Only these are converted again, and only when one of those page
// images is gone; a path the server names is never opened. Kept for the
// program's run.
struct OwnDocument {
  std::u16string path;
  std::vector<std::string> pageImages;
};
void RememberOwnDocument(int32_t user, int32_t classroom, int32_t document, const OwnDocument& record);
void ForgetOwnDocument(int32_t user, int32_t classroom, int32_t document);
std::optional<OwnDocument> FindOwnDocument(int32_t user, int32_t classroom, int32_t document);
