#pragma once
// Deciding whether the program needs an update, starting the updater, and
// putting a downloaded updater in place.
#include <functional>
#include <string>
#include <string_view>

// Fills parts[0..3] from a dotted version text, piece by piece, each read like
// _wtoi (leading blanks, a sign, digits; 0 for none; clamped to int). Pieces
// past the fourth are ignored; missing ones leave their entry as it was. An
// empty text or a null array changes nothing.
void SplitVersion(std::u16string_view text, int* parts);

// True when `remote` is a later version than `local`, compared number by
// number from the first.
bool IsUpdateNeeded(std::u16string_view remote, std::u16string_view local);

// Reads "last_version" of the element "JudgeUpdate" of the update description
// at `descriptionPath`; empty when the file, element or attribute is missing.
std::u16string ReadRemoteVersion(const std::string& descriptionPath);

// Whether the update description at `descriptionPath` names a later version
// than `localVersion`. A missing or unreadable description means no update.
bool CheckUpdate(const std::string& descriptionPath, std::u16string_view localVersion);

// CheckUpdate for the description named by the program settings, in the
// folder of written files, against the program's own version.
bool CheckUpdate();

// The updater's executable name, in the program folder.
inline constexpr char kUpdaterName[] = "update.exe";
inline constexpr char kPendingUpdaterName[] = "update_new.exe";

// The one argument the updater reads: "*version *folder *url *title *exe *1".
std::string UpdaterParameters(std::string_view version, std::string_view folder, std::string_view updateUrl,
                              std::string_view title, std::string_view exePath);

// Starts "update.exe" of `folder` (which ends with a separator) with
// UpdaterParameters. When an updater already runs, says so in a message box
// instead. 0 when started; -1 when one already runs; -2 when the folder holds
// no regular file of that name; -3 when it could not be started.
int LaunchUpdaterFrom(const std::string& folder, const std::string& updateUrl);

// LaunchUpdaterFrom the program folder with the settings' update address.
int LaunchUpdater();

// The page that tells about the newer version: the "url" attribute of the
// description's "JudgeUpdate" when it is a web address, else the update
// address of the settings (`updateUrl`).
std::u16string UpdatePage(const std::string& descriptionPath, std::u16string_view updateUrl);

// What the program does about a newer version. Where an updater is
// installed it is started (or the box says one runs already) and the
// program must end: `decided` gets true. Where none is, as on a desktop that
// updates its programs itself, the box says that a newer version exists and
// offers its page in the browser; the program goes on once it is answered:
// false. Never ends silently. `decided` comes from the loop.
void OfferUpdate(std::function<void(bool mustEnd)> decided);

// Puts a downloaded "update_new.exe" of `folder` in the place of
// "update.exe". Only a regular file (not a link) owned by the owner of the
// folder is accepted. 0 when replaced, 1 when none is pending, -1 when the
// pending file is refused (it is left alone), -2 when the rename fails.
int ReplacePendingUpdater(const std::string& folder);
