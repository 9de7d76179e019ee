#include "classroom/CDocumentsPanel.h"

#include <limits.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/Logging.h"
#include "app/MessageBox.h"
#include "classroom/ClassroomLog.h"
#include "classroom/DocumentPanel.h"
#include "classroom/CRoomSession.h"
#include "classroom/CChatPanel.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/ClassDialogs.h"
#include "classroom/IBoardSend_Imp.h"
#include "classroom/SkinChoices.h"
#include "module/DocumentManager/CDocumentManager.h"
#include "module/DocumentManager/CPageDraw.h"
#include "module/DocumentManager/PageBoardView.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/msg/MessageClock.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/Menu.h"
#include "app/skin/SkinGlobals.h"
#include "uiengine/controls/duHwndObj.h"
#include "uiengine/controls/duLayout.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"
#include "platform/gui/Monitors.h"

using DocumentManager::CDocumentManager;
using PageBoardView::CDocumentPageBoardView;

namespace {

using lum::room_server::AddDocumentReq;
using lum::room_server::ClearPageDrawReq;
using lum::room_server::RemoveDocumentReq;

// The service is asked for a page's information (its image, its drawings).
void AskForPage(const CRoomSession& visit, int32_t document, int page) {
  lum::room_server::GetDocumentPageReq request;
  request.document_id = document;
  request.page_id = static_cast<int16_t>(page);
  visit.Requests().SendGetDocumentPageReq(request);
}

// The class turns to `page` of `document`, whose image and next image these are.
void TurnPage(const CRoomSession& visit, int32_t document, int page, const std::string& image,
              const std::string& next) {
  lum::room_server::ChangeDocumentPageReq request;
  request.document_id = document;
  request.page_id = static_cast<int16_t>(page);
  request.page_image_file = image;
  request.next_image_file = next;
  visit.Requests().SendChangeDocumentPageReq(request);
}

std::u16string Format(const char* format, int a, int b = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b);
  return platform::utf8_to_utf16(text);
}

struct OwnDocumentKey {
  int32_t user;
  int32_t classroom;
  int32_t document;
  auto operator<=>(const OwnDocumentKey&) const = default;
};

std::mutex g_ownDocumentsLock;
std::map<OwnDocumentKey, OwnDocument> g_ownDocuments;

// The record of a document just converted here: its file and page images.
OwnDocument OwnDocumentOf(const std::u16string& path, int32_t document) {
  auto& store = CDocumentManager::GetInstance();
  OwnDocument record{path, {}};
  const int pages = store.CountDocumentPages(document);
  for (int page = 1; page <= pages; ++page) record.pageImages.push_back(store.GetPageImageFile(document, page));
  return record;
}

// How long a turn asked of the service counts without its answer: the
// service answers in a fraction of a second.
constexpr uint64_t kTurnAnswerMs = 3000;
constexpr char16_t kLimitText[] = u"文档已超过上限，请先关闭不需要的文档再继续打开新文档";
constexpr size_t kLongestPath = PATH_MAX;
constexpr char16_t kPathTooLongText[] = u"文件的路径太长，无法打开。请把文件移到路径较短的文件夹中再打开";
constexpr char16_t kChooserFailedText[] = u"文件选择窗口出错，没有打开文档，请再试一次";
constexpr char16_t kRestoreFailedText[] = u"当前文档恢复失败，您可能是异地登陆，请将当前文档关闭后重新打开";
constexpr char16_t kRestoreQuestion[] = u"当前文档的页面图片不在本机。是否用本机的原文件重新转换当前文档？";
// The service's answer to a request that went through.
constexpr int kRequestDone = 200;
constexpr char kPageNotReadyText[] = "第%d页的图片还没有准备好（文档可能还在转换中），请稍后再翻到这一页";

}  // namespace

// ---- rules without a window ------------------------------------------------------

int32_t DocumentOfTab(const std::u16string& name) {
  const std::u16string head = u"文档_";
  if (name.compare(0, head.size(), head) != 0 || name.size() == head.size()) return 0;
  int64_t id = 0;
  for (size_t i = head.size(); i < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9') return 0;
    id = id * 10 + (name[i] - u'0');
    if (id > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(id);
}

std::u16string DocumentTabName(int32_t document) { return Format("文档_%d", document); }

std::u16string DocumentShownName(const std::u16string& path) {
  // A backslash separates folders only in a path of the Windows form (a
  // drive, or a server's share); here it may be part of a file's name.
  const bool windowsForm = (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/') &&
                            ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'))) ||
                           path.starts_with(u"\\\\");
  const size_t slash = windowsForm ? path.find_last_of(u"/\\") : path.rfind(u'/');
  std::u16string shown = slash == std::u16string::npos ? path : path.substr(slash + 1);
  if (const size_t dot = shown.rfind(u'.'); dot != std::u16string::npos && dot > 0) shown.resize(dot);
  return shown;
}

std::u16string DocumentTabLabel(const std::u16string& path) {
  const std::u16string shown = DocumentShownName(path);
  // counted in characters: a surrogate pair is one and is never cut apart
  auto isTrail = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
  size_t characters = 0, cut = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (isTrail(shown[i])) continue;
    if (++characters == 5) cut = i;
  }
  if (characters <= 7) return shown;
  return shown.substr(0, cut) + u"...";
}

TransferStateLook TransferStateLookOf(int direction, int state) {
  const bool down = direction == 0;
  if (state == -1) return {down ? u"dlgclassroom_docdownloadstate_down" : u"dlgclassroom_docdownloadstate_up", u"准备"};
  if (state == -2)
    return {down ? u"dlgclassroom_docdownloadstate_down50" : u"dlgclassroom_docdownloadstate_up50", u"完成"};
  if (state == -3)
    return {down ? u"dlgclassroom_docdownloadstate_down50" : u"dlgclassroom_docdownloadstate_up50", u"失败"};
  return {down ? u"dlgclassroom_docdownloadstate_down" : u"dlgclassroom_docdownloadstate_up", Format("%d%%", state)};
}

std::vector<platform::FileFilter> OpenDocumentFilters() {
  static const char16_t* const kRows[][2] = {
      {u"All available files",
       u"*.ppt;*.pptx;*.pot;*.pps;*.doc;*.docx;*.xls;*.xlsx;*.pdf;*.bmp;*.gif;*.jpg;*.txt;*.bat;*.ini;*.h;*.cpp"},
      {u"Powerpoint file(*.ppt,*.pot,*.pptx,*.pps)", u"*.ppt;*.pot;*.pptx;*.pps"},
      {u"Word File(*.doc,*.docx)", u"*.doc;*.docx"},
      {u"Excel File(*.xls,*.xlsx)", u"*.xls;*.xlsx"},
      {u"PDF File(*.pdf)", u"*.pdf"},
      {u"Image files(*.bmp,*.gif,*.jpg)", u"*.bmp;*.gif;*.jpg"},
      {u"Text files(*.txt,*.bat,*.ini,*.h,*.cpp)", u"*.txt;*.bat;*.ini;*.h;*.cpp"},
  };
  std::vector<platform::FileFilter> filters;
  for (const auto& row : kRows) {
    platform::FileFilter filter{row[0], {}};
    const std::u16string patterns = row[1];
    for (size_t at = 0; at <= patterns.size();) {
      const size_t end = std::min(patterns.find(u';', at), patterns.size());
      filter.patterns.push_back(patterns.substr(at, end - at));
      at = end + 1;
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

bool MayControlDocuments(const CRoomSession& session) {
  return session.IsOwnUser(session.Room().white_board_ower_id) &&
         session.Room().white_board_optype == kBoardFullControl;
}

void RememberOwnDocument(int32_t user, int32_t classroom, int32_t document, const OwnDocument& record) {
  std::lock_guard<std::mutex> g(g_ownDocumentsLock);
  g_ownDocuments[{user, classroom, document}] = record;
}

void ForgetOwnDocument(int32_t user, int32_t classroom, int32_t document) {
  std::lock_guard<std::mutex> g(g_ownDocumentsLock);
  g_ownDocuments.erase({user, classroom, document});
}

std::optional<OwnDocument> FindOwnDocument(int32_t user, int32_t classroom, int32_t document) {
  std::lock_guard<std::mutex> g(g_ownDocumentsLock);
  auto it = g_ownDocuments.find({user, classroom, document});
  if (it == g_ownDocuments.end()) return std::nullopt;
  return it->second;
}

// ---- the panel --------------------------------------------------------------------

CDocumentsPanel::CDocumentsPanel(CDlgClassRoom& window) : CClassroomPanel(window) {}

CDocumentsPanel::~CDocumentsPanel() = default;

bool CDocumentsPanel::CreateBoard() {
  RECT boardRect{};
  PluginRect(u"dlgclassroom_layout_whiteboard", &boardRect);
  board_ = std::make_unique<CDocumentPageBoardView>();
  if (!board_->Create(Hwnd(), boardRect, WS_HSCROLL | WS_VSCROLL)) {
    LOG4CPLUS_WARN(ClassroomLog(), "the whiteboard could not be made");
    board_.reset();
    return false;
  }
  board_->LoadPageImage(u"");
  board_->SetTool(PageBoardView::BOARD_TOOL_PEN);
  boardSend_ = std::make_shared<IBoardSend_Imp>(window_.SessionRef());
  board_->SetBoardSender(boardSend_.get());
  CDocumentManager::GetInstance().SetObserver(this);
  if (auto* host = dynamic_cast<duHwndObj*>(Plugin(u"dlgclassroom_layout_whiteboard"))) host->Attach(board_->Window());
  board_->SetNotify(Hwnd(), WM_CLASSROOM_TOOL_CHANGED);
  return true;
}

void CDocumentsPanel::ShowStoredDocuments() {
  auto& store = CDocumentManager::GetInstance();
  for (const auto& [path, id] : store.GetDocuments()) {
    if (id == 0) continue;
    char name[32];
    std::snprintf(name, sizeof name, "文档_%d", id);
    AddDocumentTab(platform::utf8_to_utf16(name), path);
  }
  OnDocRestoreFailed();
  RequestDocumentPage();
}

void CDocumentsPanel::AddWhiteboardTab() { docTabs_.push_back(kWhiteboardTabName); }

void CDocumentsPanel::StopPendingConversion() {
  if (!conversion_) return;
  auto& store = CDocumentManager::GetInstance();
  store.StopConvertThread();
  store.RemovePageImages(conversion_->document);
  conversion_.reset();
}

void CDocumentsPanel::StopObserving() {
  auto& store = CDocumentManager::GetInstance();
  if (store.GetObserver() == this) store.SetObserver(nullptr);
  DropQueuedTasks();
}

void CDocumentsPanel::ReleaseBoard() {
  docTabs_.clear();
  stripWidth_ = -1;
  askedTurns_.clear();
  if (auto* host = dynamic_cast<duHwndObj*>(Plugin(u"dlgclassroom_layout_whiteboard"))) host->Detach();
  if (board_) board_->DestroyWindow();
  board_.reset();
}

// ---- work handed to the user-interface thread ------------------------------------

bool CDocumentsPanel::OnUiThread() const { return GetCurrentThreadId() == uiThread_.load(); }

void CDocumentsPanel::RunOnUiThread(std::function<void()> task) {
  if (OnUiThread())
    task();
  else
    RunLater(std::move(task));
}

void CDocumentsPanel::RunLater(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> g(tasksLock_);
    tasks_.push_back(std::move(task));
  }
  if (!PostMessageW(Hwnd(), WM_CLASSROOM_RUN_TASK, 0, 0)) {
    // the window is gone: its work goes with it
    std::lock_guard<std::mutex> g(tasksLock_);
    tasks_.clear();
  }
}

void CDocumentsPanel::RunQueuedTask() {
  std::function<void()> task;
  {
    std::lock_guard<std::mutex> g(tasksLock_);
    if (tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
}

void CDocumentsPanel::DropQueuedTasks() {
  std::lock_guard<std::mutex> g(tasksLock_);
  tasks_.clear();
}

void CDocumentsPanel::RunTasksOnThisThread() {
  uiThread_.store(GetCurrentThreadId());
  DropQueuedTasks();
}

// ---- the store's reports -------------------------------------------------------

void CDocumentsPanel::OnPageTransferStarted(bool download, int32_t, int32_t) {
  PostMessageW(Hwnd(), WM_CLASSROOM_TRANSFER_STATE, download ? 0 : 1, -1);
}

void CDocumentsPanel::OnPageTransferProgress(bool download, int32_t, int32_t, int percent) {
  PostMessageW(Hwnd(), WM_CLASSROOM_TRANSFER_STATE, download ? 0 : 1, percent);
}

void CDocumentsPanel::OnPageTransferDone(bool download, int32_t, int32_t) {
  if (download) PostMessageW(Hwnd(), WM_CLASSROOM_SHOW_PAGE, 0, 0);
  PostMessageW(Hwnd(), WM_CLASSROOM_TRANSFER_STATE, download ? 0 : 1, -2);
}

// What the converter reports reaches the wait of its own conversion, on the
// user-interface thread and in the order it was reported: a report of a
// conversion given up (the classroom left under it) reaches no later one.
void CDocumentsPanel::OnDocumentError(const std::u16string& path, int code) {
  // the store knows what the converter found: the file's type and fault
  const std::u16string text = CDocumentManager::GetInstance().FailureText(code);
  RunOnUiThread([this, path, text] {
    if (!conversion_ || conversion_->path != path) return;
    conversion_->error = text;
    if (const auto wait = conversion_->wait.lock()) wait->Fail(text);
  });
}

void CDocumentsPanel::OnConvertProgress(int pageCount, int pagesDone) {
  char text[96];
  std::snprintf(text, sizeof text, "正在处理文档内容：%d/%d", pagesDone, pageCount);
  RunOnUiThread([this, shown = platform::utf8_to_utf16(text)] {
    if (const auto wait = conversion_ ? conversion_->wait.lock() : nullptr) wait->ShowProgress(shown);
  });
}

void CDocumentsPanel::OnDocumentReady(const std::u16string&, int32_t document, int) {
  // after the progress reported before it, from the user-interface thread too
  RunLater([this, document] {
    if (!conversion_ || conversion_->document != document) return;
    if (const auto wait = conversion_->wait.lock()) wait->Done();
  });
}

void CDocumentsPanel::OnDocumentAdded(const std::u16string& path, int32_t document) {
  RunOnUiThread([this, path, document] {
    AddDocumentTab(DocumentTabName(document), path);
    PostMessageW(Hwnd(), WM_CLASSROOM_SHOW_PAGE, 0, 0);
  });
}

void CDocumentsPanel::OnDocumentRemoved(int32_t document, int32_t) {
  RunOnUiThread([this, document] {
    const std::u16string tab = DocumentTabName(document);
    if (duWindow* w = window_.SkinWindow()) w->RemovePlugin(tab.c_str());
    std::erase(docTabs_, tab);
    // The tabs hidden to make room come back into the room the closed one
    // left, with the shown document's tab in view.
    FitDocumentTabs(Plugin(ShownTabName().c_str()));
    if (duPlugin* strip = Plugin(u"dlgclassroom_layout_doctabtoolswhiteboard")) Redraw(strip, true);
    RequestDocumentPage();
  });
}

void CDocumentsPanel::OnDocumentChanged(int32_t previousDocument, int32_t newDocument) {
  PostMessageW(Hwnd(), WM_CLASSROOM_DOC_CHANGED, static_cast<WPARAM>(previousDocument), newDocument);
  RunOnUiThread([this] { askedTurns_.clear(); });
}

void CDocumentsPanel::OnPageChanged(int32_t previousPage, int32_t newPage) {
  PostMessageW(Hwnd(), WM_CLASSROOM_PAGE_CHANGED, static_cast<WPARAM>(previousPage), newPage);
  RunOnUiThread([this, newPage] { TurnTold(CDocumentManager::GetInstance().CurrentDocument(), newPage); });
}

void CDocumentsPanel::OnPageDrawsChanged() { PostMessageW(Hwnd(), WM_CLASSROOM_SHOW_PAGE, 0, 0); }

void CDocumentsPanel::OnScrollPosChanged(int32_t x, int32_t y) {
  RunOnUiThread([this, x, y] {
    if (board_ && board_->Window()) board_->ScrollToPosition(x, y);
  });
}

void CDocumentsPanel::OnCursorPosChanged(int32_t x, int32_t y) {
  RunOnUiThread([this, x, y] {
    if (board_ && board_->Window()) board_->ShowCursor(x, y, 0);
  });
}

void CDocumentsPanel::OnPageDrawAdded(const std::string& record) {
  RunOnUiThread([this, record] { ReplayPageDraw(record); });
}

void CDocumentsPanel::ReplayPageDraw(const std::string& record) {
  if (!board_ || !board_->Window()) return;
  const DocumentManager::CPageDraw draw(record);
  DocumentManager::IBoardView& view = *board_;
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t colour = 0;
  switch (draw.GetKind()) {
    case DocumentManager::PAGE_DRAW_TEXT: {
      std::u16string text, face;
      uint8_t size = 0;
      if (draw.GetText(text, face, size, colour, x1, y1, x2, y2))
        view.DrawText(static_cast<uint32_t>(colour), face, size, x1, y1, x2, y2, text, 0);
      break;
    }
    case DocumentManager::PAGE_DRAW_LINE: {
      bool transparent = false;
      uint8_t width = 0;
      if (draw.GetLine(transparent, width, colour, x1, y1, x2, y2))
        view.DrawLine(transparent ? 1 : 0, static_cast<uint32_t>(colour), width, x1, y1, x2, y2, 1, 0);
      break;
    }
    case DocumentManager::PAGE_DRAW_ERASER:
      if (draw.GetEraser(x1, y1, x2, y2)) view.Erase(0, x1, y1, x2, y2);
      break;
    case DocumentManager::PAGE_DRAW_MARK:
      if (draw.GetMark(x1, y1)) view.DrawMark(x1, y1, 0);
      break;
    default:
      break;
  }
}

void CDocumentsPanel::OnPageCleared() {
  RunOnUiThread([this] {
    if (board_ && board_->Window()) board_->Redraw();
  });
}

// A page image that will not arrive is not shown as done.
void CDocumentsPanel::OnPageTransferFailed(bool download, int32_t, int32_t) {
  PostMessageW(Hwnd(), WM_CLASSROOM_TRANSFER_STATE, download ? 0 : 1, -3);
}

// Taken up once the notice that told of the page has been handled whole:
// the image of the page after it comes with the same notice.
void CDocumentsPanel::OnPageKept(int32_t document, int32_t page) {
  if (pendingTurn_ && pendingTurn_->document == document && pendingTurn_->page == page)
    RunLater([this, document, page] { TurnToAskedPage(document, page); });
}

// ---- pages -------------------------------------------------------------------

void CDocumentsPanel::RequestDocumentPage() {
  auto& store = CDocumentManager::GetInstance();
  const int32_t document = store.CurrentDocument();
  const int32_t page = store.GetCurrentPage(document);
  SelectShownTab();
  const bool whiteboard = document == DocumentManager::kWhiteboardDocument;
  const bool held = store.HasPage(document, page);
  // The empty whiteboard (or a document not held here) is shown at once in
  // the last page's place; the whiteboard's drawings made before are asked
  // for as a page's are.
  if (held || whiteboard || store.GetPageCount(document) < 0) PostMessageW(Hwnd(), WM_CLASSROOM_SHOW_PAGE, 0, 0);
  if (!held && (whiteboard || store.GetPageCount(document) >= 0)) AskForPage(Visit(), document, page);
}

// Converts the current document again when this client opened it and its
// page images are not here (a login on another computer, or the store
// emptied by leaving the classroom). Only the file this client itself
// opened is converted, never a path the server names, and only after the
// user agreed.
void CDocumentsPanel::OnDocRestoreFailed() {
  if (conversion_) return;  // a conversion is already waited for
  auto& store = CDocumentManager::GetInstance();
  const int32_t document = store.CurrentDocument();
  if (document <= 0 || !IsOwnUser(store.GetDocumentOwner(document)) || !store.NeedsReconvert(document)) return;
  const std::optional<OwnDocument> own = FindOwnDocument(Visit().UserId(), Room().classroom_id, document);
  if (!own) {
    LOG4CPLUS_INFO(ClassroomLog(), "document " << document << " was not opened here; it is not converted again");
    return;
  }
  // page images still here from the first conversion need no second one
  const std::string folder = platform::utf16_to_utf8(store.ImageFolder());
  std::error_code error;
  const bool missing = own->pageImages.empty() ||
                       std::any_of(own->pageImages.begin(), own->pageImages.end(), [&](const std::string& name) {
                         return !std::filesystem::is_regular_file(platform::native_path(folder + name), error);
                       });
  if (!missing) return;
  const std::u16string& path = own->path;
  if (!std::filesystem::is_regular_file(platform::native_path(path), error)) {
    LOG4CPLUS_WARN(ClassroomLog(), "the file of document " << document << " is gone; it is not converted again");
    return;
  }
  Boxes().Ask(kRestoreQuestion, [this, path, document] {
    // (asked again meanwhile by another page of the document: one conversion)
    if (conversion_) return;
    ConvertDocument(path, document, [this, path, document](bool converted, const std::u16string&) {
      if (!converted) {
        ShowMessage(kRestoreFailedText);
        return;
      }
      RememberOwnDocument(Visit().UserId(), Room().classroom_id, document, OwnDocumentOf(path, document));
      RequestDocumentPage();
    });
  });
}

void CDocumentsPanel::ConvertDocument(const std::u16string& path, int32_t document,
                                      std::function<void(bool converted, const std::u16string& error)> done) {
  auto& store = CDocumentManager::GetInstance();
  // A document refused before had this id too: none of its pages are this
  // one's.
  store.RemovePageImages(document);
  store.AddLocalDocument(path, document);
  conversion_ = Conversion{document, path, {}, {}};
  std::shared_ptr<IDocumentWait> wait = GetClassDialogs().documentWait ? GetClassDialogs().documentWait() : nullptr;
  conversion_->wait = wait;
  // The wait is a box of the classroom: it goes with its classroom, and so
  // does the conversion (StopPendingConversion).
  const bool shown = wait && Boxes().Open<bool>(
                                 [&](std::function<void(bool)> ended) -> KeptOpen {
                                   return wait->Show(Hwnd(), std::move(ended)) ? wait : nullptr;
                                 },
                                 [this, document, done](bool converted) {
                                   if (!conversion_ || conversion_->document != document) return;
                                   const std::u16string error = conversion_->error;
                                   if (!converted) {
                                     auto& store = CDocumentManager::GetInstance();
                                     store.StopConvertThread();
                                     store.DropPageImages(document);
                                   }
                                   conversion_.reset();
                                   done(converted, error);
                                 });
  if (!shown) {
    LOG4CPLUS_WARN(ClassroomLog(), "no wait could be shown for document " << document << ": it is not converted");
    store.StopConvertThread();
    store.DropPageImages(document);
    conversion_.reset();
    done(false, {});
    return;
  }
  store.ResumeConvertThread();
}

void CDocumentsPanel::OnPageChanged() {
  auto& store = CDocumentManager::GetInstance();
  const int32_t document = store.CurrentDocument();
  const int32_t page = store.GetCurrentPage(document);
  // a document the store does not hold has no pages (not -1 of them)
  const int32_t count = std::max(store.GetPageCount(document), 0);
  SetPluginText(u"dlgclassroom_static_pagetext", Format("%d / %d", page, count));
  SetPluginText(u"dlgclassroom_combobox_tools14", Format("%d", page));
  SelectShownTab();
  PostMessageW(Hwnd(), WM_CLASSROOM_PAGE_DOWNLOADS, static_cast<WPARAM>(store.GetPageDownloadCount(document, page)), 0);
  if (!board_ || !board_->Window()) return;
  // No page of a document to show (the shown one was removed, or the empty
  // whiteboard is chosen): the board is the whiteboard, not the last page.
  if (!store.ShowCurrentPage(board_.get())) {
    LOG4CPLUS_INFO(ClassroomLog(),
                   "the board shows the whiteboard: document " << document << " page " << page << " is not held");
    board_->LoadPageImage(u"");
  } else if (board_->PagePictureRefused()) {
    // The page's picture is here but cannot be shown (damaged, or larger
    // than any picture is read): the user sees why the page is empty as for
    // a download given up. Posted, so that it comes after the "done" of the
    // download that brought the picture.
    LOG4CPLUS_WARN(ClassroomLog(), "document " << document << " page " << page << ": its picture cannot be shown");
    PostMessageW(Hwnd(), WM_CLASSROOM_TRANSFER_STATE, 0, -3);
  }
}

void CDocumentsPanel::OnDocDownloadState(WPARAM direction, LPARAM state) {
  duPlugin* p = Plugin(u"dlgclassroom_docdownloadstate");
  if (!p) return;
  const TransferStateLook look = TransferStateLookOf(static_cast<int>(direction), static_cast<int>(state));
  p->style(look.style.c_str());
  SetPluginText(u"dlgclassroom_docdownloadstate", look.text);
  Redraw(p, false);
}

void CDocumentsPanel::OnOpenDocument() {
  if (duPlugin* p = Plugin(u"dlgclassroom_button_tools2"); p && p->disable()) return;
  auto& store = CDocumentManager::GetInstance();
  if (store.GetDocumentCount() >= kDocumentLimit) {
    ShowMessage(kLimitText);
    return;
  }
  platform::FileDialogRequest request;
  request.kind = platform::FileDialogKind::Open;
  request.owner = GetActiveWindow();
  request.title = u"打开文档";
  request.filters = OpenDocumentFilters();
  // What the chooser chose is taken up as a box's end is: for the visit it
  // was chosen in, and nowhere once that has ended (the chooser goes with
  // the classroom).
  Boxes().Open<platform::FileDialogAnswer>(
      [&](std::function<void(platform::FileDialogAnswer)> answered) -> KeptOpen {
        return platform::OpenFileDialog(request, std::move(answered));
      },
      [this](platform::FileDialogAnswer answer) { OpenChosenDocument(answer); });
}

void CDocumentsPanel::OpenChosenDocument(const platform::FileDialogAnswer& answer) {
  if (!answer.chosen) {
    if (!answer.error.empty()) {
      LOG4CPLUS_WARN(ClassroomLog(), "the file chooser failed (" << answer.error << "): no document opened");
      ShowMessage(kChooserFailedText);
    }
    return;
  }
  const std::u16string& path = answer.path;
  if (path.empty()) return;
  if (platform::native_path(path).size() >= kLongestPath) {
    LOG4CPLUS_WARN(ClassroomLog(),
                   "the chosen path is " << platform::native_path(path).size() << " bytes long, too long to open");
    ShowMessage(kPathTooLongText);
    return;
  }
  // (one at a time: the wait holds the window, and a restore asked for
  // meanwhile waits its turn)
  if (conversion_) return;
  const int32_t document = Room().max_document_id + 1;
  ConvertDocument(path, document, [this, path, document](bool converted, const std::u16string& error) {
    if (!converted) {
      if (!error.empty()) ShowMessage(error);
      return;
    }
    auto& store = CDocumentManager::GetInstance();
    RememberOwnDocument(Visit().UserId(), Room().classroom_id, document, OwnDocumentOf(path, document));
    const std::string first = store.GetPageImageFile(document, 1);
    const std::string second = store.GetPageImageFile(document, 2);
    // (no more than kMaxDocumentPages: the conversion refuses a longer one)
    AddDocumentReq added;
    added.document_id = document;
    added.current_page_id = 1;
    added.page_count = static_cast<int16_t>(store.CountDocumentPages(document));
    added.document_file_path = platform::utf16_to_utf8(platform::readable_path(path));
    added.current_page_image_file = first;
    added.next_page_image_file = second;
    Requests().SendAddDocumentReq(added);
    announced_.push_back(document);
  });
}

void CDocumentsPanel::AddDocumentAnswered(int code) {
  // the service answers the announcements in the order they were sent
  if (announced_.empty()) return;
  const int32_t document = announced_.front();
  announced_.pop_front();
  if (code == kRequestDone) return;
  // Its id was not taken: the next document opened gets it, and must not
  // find this one's pages under it.
  LOG4CPLUS_WARN(ClassroomLog(),
                 "the service refused document " << document << " (" << code << "): it is dropped here");
  CDocumentManager::GetInstance().DropPageImages(document);
  ForgetOwnDocument(Visit().UserId(), Room().classroom_id, document);
}

void CDocumentsPanel::OnClearPageDraw() {
  if (duPlugin* p = Plugin(u"dlgclassroom_button_tools1"); p && p->disable()) return;
  auto& store = CDocumentManager::GetInstance();
  const int32_t document = store.CurrentDocument();
  ClearPageDrawReq clear;
  clear.document_id = document;
  clear.page_id = static_cast<int16_t>(store.GetCurrentPage(document));
  Requests().SendClearPageDrawReq(clear);
}

void CDocumentsPanel::ChangePageTo(int page) {
  // the pen alone draws: turning pages belongs to full control
  if (!MayControlDocuments(Visit())) return;
  auto& store = CDocumentManager::GetInstance();
  const int32_t document = store.CurrentDocument();
  if (page < 1 || page > store.GetPageCount(document)) return;  // before the first page or after the last
  if (store.GetPageImageFile(document, page).empty()) {
    // Not converted here in this run (prepared before the class, or before
    // a restart): the service knows the page's image. It is asked, and the
    // page turned to once it has told.
    pendingTurn_ = PendingTurn{document, page, ExpectedPage(document)};
    AskForPage(Visit(), document, page);
    return;
  }
  SendChangePage(document, page);
  askedTurns_.push_back(AskedTurn{document, page, platform::MessageClock::Now()});
}

void CDocumentsPanel::TurnToAskedPage(int32_t document, int32_t page) {
  if (!pendingTurn_ || pendingTurn_->document != document || pendingTurn_->page != page) return;
  const PendingTurn turn = *pendingTurn_;
  pendingTurn_.reset();
  auto& store = CDocumentManager::GetInstance();
  // only from where it was asked, and only while the user may turn pages
  if (!MayControlDocuments(Visit()) || store.CurrentDocument() != document || ExpectedPage(document) != turn.from)
    return;
  if (store.GetPageImageFile(document, page).empty()) {
    LOG4CPLUS_INFO(ClassroomLog(),
                   "page " << page << " of document " << document << " has no image on the service yet");
    ShowMessage(Format(kPageNotReadyText, page));
    return;
  }
  SendChangePage(document, page);
  askedTurns_.push_back(AskedTurn{document, page, platform::MessageClock::Now()});
}

int32_t CDocumentsPanel::ExpectedPage(int32_t document) {
  // A turn the service never told back (refused, or lost with a connection
  // that went) stops counting after a while.
  const uint64_t now = platform::MessageClock::Now();
  while (!askedTurns_.empty() && now - askedTurns_.front().at > kTurnAnswerMs) askedTurns_.pop_front();
  if (!askedTurns_.empty() && askedTurns_.back().document == document) return askedTurns_.back().page;
  return CDocumentManager::GetInstance().GetCurrentPage(document);
}

void CDocumentsPanel::TurnTold(int32_t document, int32_t page) {
  const auto told = std::find_if(askedTurns_.begin(), askedTurns_.end(),
                                 [&](const AskedTurn& t) { return t.document == document && t.page == page; });
  if (told == askedTurns_.end())
    askedTurns_.clear();
  else
    askedTurns_.erase(askedTurns_.begin(), told + 1);
}

void CDocumentsPanel::SendChangePage(int32_t document, int32_t page) {
  auto& store = CDocumentManager::GetInstance();
  const std::string image = store.GetPageImageFile(document, page);
  const std::string next = store.GetPageImageFile(document, page + 1);
  TurnPage(Visit(), document, page, image, next);
}

// Each click turns one page on from the last one asked: clicks quicker than
// the service's answers are not lost.
void CDocumentsPanel::OnPrevPage() {
  if (duPlugin* p = Plugin(u"dlgclassroom_button_tools12"); p && p->disable()) return;
  ChangePageTo(ExpectedPage(CDocumentManager::GetInstance().CurrentDocument()) - 1);
}

void CDocumentsPanel::OnNextPage() {
  if (duPlugin* p = Plugin(u"dlgclassroom_button_tools13"); p && p->disable()) return;
  ChangePageTo(ExpectedPage(CDocumentManager::GetInstance().CurrentDocument()) + 1);
}

void CDocumentsPanel::OnPageList(duPlugin* control) {
  auto& store = CDocumentManager::GetInstance();
  const int count = store.GetPageCount(store.CurrentDocument());
  std::vector<std::u16string> pages;
  for (int i = 1; i <= count && i <= 999; ++i) pages.push_back(platform::utf8_to_utf16(std::to_string(i)));
  const int i = ChooseFromList(Hwnd(), control, pages);
  if (i >= 0) ChangePageTo(i + 1);
}

void CDocumentsPanel::GoToTypedPage() {
  if (duPlugin* p = Plugin(u"dlgclassroom_button_tools15"); p && p->disable()) return;
  if (!IsPluginChecked(u"dlgclassroom_tabbutton_interactivedoc")) return;
  if (!MayControlDocuments(Visit())) return;
  // the page edit gives up the focus before a box may show
  if (HWND talkView = window_.Chat().TalkView()) {
    SetFocus(talkView);
    SetFocus(nullptr);
  }
  auto& store = CDocumentManager::GetInstance();
  int target = 0;
  for (char16_t c : PluginText(u"dlgclassroom_combobox_tools14")) {
    if (c < u'0' || c > u'9') break;
    target = target * 10 + (c - u'0');
    if (target > 100000) break;
  }
  if (target == 0 || target > store.GetPageCount(store.CurrentDocument())) {
    ShowMessage(u"无效页码");
    return;
  }
  ChangePageTo(target);
}

// ---- tabs --------------------------------------------------------------------

void CDocumentsPanel::OnDocTabClick(const std::u16string& tabName) {
  // The click has checked the tab already: the highlight goes back to the
  // document shown, which only the holder of classroom control changes.
  if (!MayControlDocuments(Visit())) {
    SelectShownTab();
    return;
  }
  SelectTab(tabName);
  // a tab cut off at the strip's end shows whole while the service is asked
  ScrollTabIntoView(Plugin(tabName.c_str()));
  // the board the toolbar works on is the one the user sees
  window_.ShowDocumentView();
  const int32_t document = DocumentOfTab(tabName);
  SendChangePage(document, CDocumentManager::GetInstance().GetCurrentPage(document));
}

void CDocumentsPanel::OnDocTabMenu(const std::u16string& tabName) {
  const int32_t document = DocumentOfTab(tabName);
  if (document == 0 || !MayControlDocuments(Visit())) return;
  menuDocumentId_ = document;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kCloseDocumentCommand, u"关闭");
  POINT at{};
  GetCursorPos(&at);
  // kept on the work area of the desktop the cursor is on
  if (const RECT work = MonitorOfPoint(at).work; work.right > work.left) {
    constexpr int kMenuWidth = 80;
    at.x = std::clamp<LONG>(at.x, work.left, std::max<LONG>(work.left, work.right - kMenuWidth));
  }
  TrackPopupMenu(menu, TPM_LEFTBUTTON, at.x, at.y, 0, Hwnd(), nullptr);
  DestroyMenu(menu);
}

void CDocumentsPanel::OnCloseDocument() {
  if (menuDocumentId_ == 0 || !MayControlDocuments(Visit())) return;
  RemoveDocumentReq removed;
  removed.document_id = menuDocumentId_;
  Requests().SendRemoveDocumentReq(removed);
  menuDocumentId_ = 0;
}

void CDocumentsPanel::AddDocumentTab(const std::u16string& tabName, const std::u16string& filePath) {
  duPlugin* strip = Plugin(u"dlgclassroom_layout_doctabtoolswhiteboard");
  if (!strip || !g_pSkinManager || Plugin(tabName.c_str())) return;
  duPlugin* tab = g_pSkinManager->CreatePluginInWindow(u"checkbox", tabName.c_str(), strip, TRUE);
  if (!tab) return;
  const std::u16string shown = DocumentShownName(filePath);
  tab->style(u"dlgclassroom_checkbox_doctabtoolswhiteboard");
  tab->text(DocumentTabLabel(filePath).c_str());
  tab->tooltip(shown.c_str());
  tab->visible(TRUE);
  tab->SetPosition(0, 1, 0, 0, 0, 0, 90, 22);
  tab->SetZorder(4, TRUE);
  // the temporary whiteboard's tab stays the last one
  const auto board = std::find(docTabs_.begin(), docTabs_.end(), std::u16string(kWhiteboardTabName));
  docTabs_.insert(board, tabName);
  SelectTab(tabName);
  FitDocumentTabs(tab);
  Redraw(strip, true);
}

// Shows every tab, then hides the leftmost ones, one at a time, until
// `keep` ends inside the strip: the strip is then a function of the tabs and
// the shown one alone, the same on every participant's screen. Each pass
// hides one tab or ends: a strip narrower than one tab ends with every
// other tab hidden.
void CDocumentsPanel::FitDocumentTabs(duPlugin* keep) {
  duPlugin* strip = Plugin(u"dlgclassroom_layout_doctabtoolswhiteboard");
  if (!strip || !keep) return;
  for (const auto& name : docTabs_)
    if (duPlugin* p = Plugin(name.c_str())) p->visible(TRUE);
  keep->visible(TRUE);
  for (;;) {
    if (auto* layout = dynamic_cast<duLayout*>(strip)) layout->AdjustChilds();
    RECT stripRect{}, tabRect{};
    strip->GetRect(&stripRect);
    keep->GetRect(&tabRect);
    stripWidth_ = stripRect.right - stripRect.left;
    if (tabRect.right <= stripRect.right) return;
    duPlugin* first = nullptr;
    for (const auto& name : docTabs_) {
      duPlugin* p = Plugin(name.c_str());
      if (p && p != keep && p->visible()) {
        first = p;
        break;
      }
    }
    if (!first) return;
    first->visible(FALSE);
  }
}

void CDocumentsPanel::ScrollDocumentTabs(int how) {
  std::vector<duPlugin*> tabs;
  for (const auto& name : docTabs_)
    if (duPlugin* p = Plugin(name.c_str())) tabs.push_back(p);
  if (tabs.empty()) return;
  if (how == 0) {
    for (auto* t : tabs) t->visible(TRUE);
  } else if (how == 1) {
    for (auto* t : tabs)
      if (!t->visible()) {
        t->visible(TRUE);
        break;
      }
  } else if (how == 2) {
    for (size_t i = 0; i + 1 < tabs.size(); ++i)
      if (tabs[i]->visible()) {
        tabs[i]->visible(FALSE);
        break;
      }
  } else {
    for (size_t i = 0; i + 1 < tabs.size(); ++i) tabs[i]->visible(FALSE);
  }
  if (duPlugin* strip = Plugin(u"dlgclassroom_layout_doctabtoolswhiteboard")) Redraw(strip, true);
}

// Only a change of width moves the tabs: a size that keeps it (the height
// alone) leaves a strip the user scrolled as it is. Each tab shown or hidden
// redraws the strip, so a strip with every tab whole in it is left alone.
void CDocumentsPanel::OnStripResized() {
  duPlugin* strip = Plugin(u"dlgclassroom_layout_doctabtoolswhiteboard");
  duPlugin* shown = Plugin(ShownTabName().c_str());
  // (no document's tab placed yet: nothing to fit)
  if (!strip || !shown || stripWidth_ < 0) return;
  RECT stripRect{};
  strip->GetRect(&stripRect);
  const int width = stripRect.right - stripRect.left;
  if (width == stripWidth_) return;
  const bool anyHidden = std::any_of(docTabs_.begin(), docTabs_.end(), [this](const std::u16string& name) {
    duPlugin* p = Plugin(name.c_str());
    return p && !p->visible();
  });
  if (!anyHidden && TabInView(shown)) {
    stripWidth_ = width;
    return;
  }
  FitDocumentTabs(shown);
}

std::u16string CDocumentsPanel::ShownTabName() const {
  auto& store = CDocumentManager::GetInstance();
  const int32_t document = store.CurrentDocument();
  return store.GetPageCount(document) >= 0 ? DocumentTabName(document) : std::u16string(kWhiteboardTabName);
}

bool CDocumentsPanel::TabInView(duPlugin* tab) {
  duPlugin* strip = Plugin(u"dlgclassroom_layout_doctabtoolswhiteboard");
  if (!strip || !tab || !tab->visible()) return false;
  if (auto* layout = dynamic_cast<duLayout*>(strip)) layout->AdjustChilds();
  RECT stripRect{}, tabRect{};
  strip->GetRect(&stripRect);
  tab->GetRect(&tabRect);
  return tabRect.right <= stripRect.right;
}

void CDocumentsPanel::SelectShownTab() {
  const std::u16string name = ShownTabName();
  SelectTab(name);
  // where a user's scroll of the strip left it out
  ScrollTabIntoView(Plugin(name.c_str()));
}

void CDocumentsPanel::ScrollTabIntoView(duPlugin* tab) {
  if (!tab || TabInView(tab)) return;
  FitDocumentTabs(tab);
  if (duPlugin* strip = Plugin(u"dlgclassroom_layout_doctabtoolswhiteboard")) Redraw(strip, true);
}

void CDocumentsPanel::SelectTab(const std::u16string& tabName) {
  for (const auto& name : docTabs_) SetPluginChecked(name.c_str(), name == tabName);
  SetPluginChecked(kWhiteboardTabName, tabName == kWhiteboardTabName);
}
