/*
 * Holds the documents a classroom peer announces, each page's scroll, pointer and drawings, and
 * the image file behind each page, and turns peer notices into changes of that state and into
 * calls on the observer. Document and page records live in documents_ under documentLock_, and the
 * whiteboard's page sits beside them. Image entries live in pageImages_ under pageImageLock_,
 * keyed by MakePageKey. SetDocumentPage, ShowCurrentPage and TransferPageImage start transfers
 * through transfer_. The transfer callbacks end each entry's pending mark and report progress to
 * the observer only for the page on screen. Methods that take several locks take them as
 * notifyLock_, documentLock_, pageImageLock_, with any EventDeferral declared before them.
 */
#include "module/DocumentManager/CDocumentManager.h"

#include <sys/stat.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "app/Logging.h"
#include "module/DocumentManager/DocsLog.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace DocumentManager {
namespace {

// "1 page", "33 pages".
std::string PagesText(int count) { return std::to_string(count) + (count == 1 ? " page" : " pages"); }

// Notices a peer can send without end (page turns outside a document, ten
// thousand in a burst): each kind is logged the first time and then at each
// tenfold count, so ten thousand of them write five lines, not ten thousand.
enum class Notice { WhiteboardPage, PageNotTurned, PageNotKept, StartPage, Kinds };

// Whether this notice of `kind` is logged; `count` then says how many there
// were ("" for the first).
bool TellNotice(Notice kind, std::string& count) {
  // One counter per kind, shared by every store in the process. Static storage starts each one at
  // zero, and the atomic increment lets transfer and UI threads count together.
  static std::atomic<uint64_t> counts[static_cast<int>(Notice::Kinds)];
  const uint64_t n = ++counts[static_cast<int>(kind)];
  uint64_t power = 1;
  while (power < n) power *= 10;
  // power is the smallest power of ten not below n, so only n = 1, 10, 100, … pass. For n = 7,
  // power becomes 10 and nothing is logged; for n = 10 000 it is logged, the fifth line since the
  // first.
  if (power != n) return false;
  count = n == 1 ? std::string() : " (" + std::to_string(n) + " of this kind so far)";
  return true;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// Built by GetInstance on first call and cleared by DestroyInstance; a GetInstance after that
// builds a fresh store.
CDocumentManager* g_instance = nullptr;

// The three report kinds ReportTransfer turns into observer calls. Any value other than the first
// two is treated as done.
enum { kStarted, kProgress, kDone };

// Only a regular file counts, so a directory with the image's name is treated as absent and the
// image is fetched.
bool FileExists(const std::u16string& path) {
  struct stat st {};
  return ::stat(platform::native_path(platform::utf16_to_utf8(path)).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The pages of a document run from 1 to its page count. A notice naming
// another is not followed: nothing could be shown for it, and the server
// would be asked for a page that is not there.
bool PageInDocument(const DocumentRecord& doc, int32_t page) { return page >= 1 && page <= doc.pageCount; }

// An empty folder stays empty, so Init creates nothing for it and names are joined to it bare. For
// example, u"img" becomes u"img/", while u"img\\" is left as it is.
std::u16string WithSeparator(std::u16string folder) {
  if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
  return folder;
}

}  // namespace

CDocumentManager& CDocumentManager::GetInstance() {
  if (g_instance == nullptr) g_instance = new CDocumentManager();
  return *g_instance;
}

// The pointer is cleared before the delete, so the destructor and its Shutdown run with g_instance
// already null.
void CDocumentManager::DestroyInstance() {
  CDocumentManager* store = g_instance;
  g_instance = nullptr;
  delete store;
}

CDocumentManager::CDocumentManager(ConverterFactory factory) : factory_(std::move(factory)) {
  // The store hears its own transfers' events; the destructor removes itself only after Shutdown
  // has ended the transfer.
  transfer_.SetObserver(this);
}

CDocumentManager::~CDocumentManager() {
  // The conversion thread is joined and the transfer ended before the observer is unset, so no
  // transfer thread can call into a half-destroyed store.
  Shutdown();
  transfer_.SetObserver(nullptr);
}

void CDocumentManager::Shutdown() {
  // The conversion thread writes page-image entries, so it is stopped before the transfer ends.
  // The observer is dropped last, so later reports find none.
  StopConvertThread();
  transfer_.Fini();
  observer_.store(nullptr);
}

bool CDocumentManager::Init(const std::u16string& imageFolder, const std::u16string& documentFolder,
                            int32_t ownUserId) {
  // A second Init changes neither folders nor user id until Reset clears initialised_.
  if (initialised_) return true;
  imageFolder_ = WithSeparator(imageFolder);
  documentFolder_ = WithSeparator(documentFolder);
  ownUserId_ = ownUserId;
  for (const std::u16string* folder : {&imageFolder_, &documentFolder_}) {
    // A folder that cannot be created is only logged: every path through Init returns true.
    if (!folder->empty() && platform::make_directories(platform::utf16_to_utf8(*folder)) != 0)
      LOG4CPLUS_WARN(DocsLog(), "cannot create folder " << platform::utf16_to_utf8(*folder));
  }
  transfer_.Init(imageFolder_);
  initialised_ = true;
  return true;
}

void CDocumentManager::Reset() {
  // The transfer is ended and the observer dropped before the maps are cleared. Each map is
  // cleared under its own lock alone, not nested.
  transfer_.Fini();
  observer_.store(nullptr);
  {
    Lock images(pageImageLock_);
    pageImages_.clear();
  }
  {
    Lock docs(documentLock_);
    documents_.clear();
    whiteboard_ = PageRecord{};
    whiteboardTold_ = false;
  }
  initialised_ = false;
  // -1 is the value the store starts with; the whiteboard's 0 is no longer current.
  currentDocument_.store(-1);
}

// ---- documents ----

void CDocumentManager::AddDocument(int32_t owner, int32_t document, int32_t pageCount, int32_t currentPage,
                                   const std::u16string& path) {
  {
    Lock docs(documentLock_);
    DocumentRecord record;
    record.owner = owner;
    record.pageCount = pageCount;
    record.currentPage = currentPage;
    record.path = path;
    // A start page outside 1..pageCount becomes 1. For example, 33 pages said to be at page 0
    // start at 1. With a page count of 0 no page is in range, so such a document is still set to
    // page 1.
    if (!PageInDocument(record, currentPage)) {
      if (std::string count; TellNotice(Notice::StartPage, count))
        LOG4CPLUS_WARN(DocsLog(), "document " << document << " of " << pageCount << " pages is said to be at page "
                                              << currentPage << ": it starts at page 1" << count);
      record.currentPage = 1;
    }
    // A second notice for the same id replaces the record whole, dropping its kept pages and their
    // drawings.
    documents_[document] = std::move(record);
  }
  // Told after the lock is released, with the path as given.
  if (IDocumentObserver* o = observer_.load()) o->OnDocumentAdded(path, document);
}

bool CDocumentManager::RemoveDocument(int32_t document) {
  bool existed;
  {
    Lock docs(documentLock_);
    existed = documents_.erase(document) > 0;
  }
  // The observer is told even when no such document was kept. It gets the current document
  // unchanged, which may be the one just removed.
  if (IDocumentObserver* o = observer_.load()) o->OnDocumentRemoved(document, currentDocument_.load());
  return existed;
}

std::vector<std::pair<std::u16string, int32_t>> CDocumentManager::GetDocuments() {
  Lock docs(documentLock_);
  std::vector<std::pair<std::u16string, int32_t>> out;
  // Listed in ascending id order, as the std::map holds them.
  for (const auto& [id, doc] : documents_) out.emplace_back(doc.path, id);
  return out;
}

int CDocumentManager::GetDocumentCount() {
  Lock docs(documentLock_);
  return static_cast<int>(documents_.size());
}

int32_t CDocumentManager::GetDocumentOwner(int32_t document) {
  Lock docs(documentLock_);
  auto it = documents_.find(document);
  // 0 for an unknown id. GetCurrentPage below also gives 0, which no kept page has, since pages
  // start at 1; GetPageCount gives -1.
  return it == documents_.end() ? 0 : it->second.owner;
}

int32_t CDocumentManager::GetPageCount(int32_t document) {
  Lock docs(documentLock_);
  auto it = documents_.find(document);
  return it == documents_.end() ? -1 : it->second.pageCount;
}

int32_t CDocumentManager::GetCurrentPage(int32_t document) {
  Lock docs(documentLock_);
  auto it = documents_.find(document);
  return it == documents_.end() ? 0 : it->second.currentPage;
}

std::u16string CDocumentManager::GetDocumentPath(int32_t document) {
  Lock docs(documentLock_);
  auto it = documents_.find(document);
  return it == documents_.end() ? std::u16string() : it->second.path;
}

bool CDocumentManager::HasPage(int32_t document, int32_t page) {
  Lock docs(documentLock_);
  // The whiteboard is not in documents_: its page exists only once SetDocumentPage has told it.
  if (document == kWhiteboardDocument) return page == 0 && whiteboardTold_;
  auto it = documents_.find(document);
  return it != documents_.end() && it->second.pages.count(page) > 0;
}

bool CDocumentManager::NeedsReconvert(int32_t document) {
  Lock docs(documentLock_);
  auto it = documents_.find(document);
  // True only for a known document with no page kept yet; an unknown id gives false.
  return it != documents_.end() && it->second.pages.empty();
}

void CDocumentManager::ChangeDocumentPage(int32_t document, int32_t page) {
  // Observer calls here are made under both locks, in the order the class keeps.
  Lock notify(notifyLock_);
  Lock docs(documentLock_);
  IDocumentObserver* o = observer_.load();
  const int32_t current = currentDocument_.load();
  if (document == kWhiteboardDocument) {
    // Not among the documents: its one page is shown in place of the last
    // one, with no picture under its drawings.
    if (page != 0) {
      if (std::string count; TellNotice(Notice::WhiteboardPage, count))
        LOG4CPLUS_WARN(DocsLog(),
                       "page " << page << " of the whiteboard, which has only page 0, is not turned to" << count);
      return;
    }
    // Switching to the whiteboard records no page, since it has only page 0.
    if (document != current && o) o->OnDocumentChanged(current, document);
    currentDocument_.store(document);
    return;
  }
  auto it = documents_.find(document);
  // A notice for an unknown document is dropped without a log line.
  if (it == documents_.end()) return;
  if (!PageInDocument(it->second, page)) {
    if (std::string count; TellNotice(Notice::PageNotTurned, count))
      LOG4CPLUS_WARN(DocsLog(), "page " << page << " of document " << document << ", which has "
                                        << PagesText(it->second.pageCount) << ", is not turned to" << count);
    return;
  }
  // A switch of document reports only that switch, even if the page also differs. Within one
  // document only a real page change is reported. For example, with document 5 at page 2, (5,3)
  // gives OnPageChanged(2,3), (5,2) reports nothing, and (7,1) gives OnDocumentChanged(5,7).
  if (document != current) {
    if (o) o->OnDocumentChanged(current, document);
  } else if (it->second.currentPage != page) {
    if (o) o->OnPageChanged(it->second.currentPage, page);
  }
  currentDocument_.store(document);
  it->second.currentPage = page;
}

// ---- pages and drawings ----

PageRecord* CDocumentManager::FindPage(int32_t document, int32_t page) {
  // Takes no lock: every caller holds documentLock_. The whiteboard's record is returned even
  // before whiteboardTold_.
  if (document == kWhiteboardDocument) return page == 0 ? &whiteboard_ : nullptr;
  auto it = documents_.find(document);
  if (it == documents_.end()) return nullptr;
  auto p = it->second.pages.find(page);
  return p == it->second.pages.end() ? nullptr : &p->second;
}

bool CDocumentManager::IsCurrentPage(int32_t document, int32_t page) {
  Lock docs(documentLock_);
  // The document must be the shown one first, so after Reset (current -1) no kept page matches.
  if (document != currentDocument_.load()) return false;
  if (document == kWhiteboardDocument) return page == 0;
  auto it = documents_.find(document);
  return it != documents_.end() && it->second.currentPage == page;
}

bool CDocumentManager::SetDocumentPage(int32_t document, int32_t page, int32_t scrollX, int32_t scrollY,
                                       int32_t cursorX, int32_t cursorY, int32_t /*drawsCount*/,
                                       const std::string& imageFile, int32_t downloadCount) {
  if (document == kWhiteboardDocument && page == 0) {
    // No image to fetch: the page's drawings follow in their own notice.
    {
      Lock docs(documentLock_);
      // A new notice for the whiteboard clears its drawings; those that follow rebuild them.
      whiteboard_ = PageRecord{};
      whiteboard_.scrollX = scrollX;
      whiteboard_.scrollY = scrollY;
      whiteboard_.cursorX = cursorX;
      whiteboard_.cursorY = cursorY;
      whiteboardTold_ = true;
    }
    if (IDocumentObserver* o = observer_.load()) o->OnPageKept(document, page);
    return true;
  }
  {
    // Declared before the locks: an image already present completes on this
    // thread, and its report waits until the locks below are released.
    CFileTransferInterface::EventDeferral deferral(transfer_);
    Lock docs(documentLock_);
    auto it = documents_.find(document);
    if (it == documents_.end()) return false;
    if (!PageInDocument(it->second, page)) {
      if (std::string count; TellNotice(Notice::PageNotKept, count))
        LOG4CPLUS_WARN(DocsLog(), "page " << page << " of document " << document << ", which has "
                                          << PagesText(it->second.pageCount) << ", is not kept" << count);
      return false;
    }
    // operator[] creates the record when absent, and it is then reset, so drawings kept before are
    // dropped. drawsCount is not used.
    PageRecord& record = it->second.pages[page];
    record = PageRecord{};
    record.scrollX = scrollX;
    record.scrollY = scrollY;
    record.cursorX = cursorX;
    record.cursorY = cursorY;

    // Taken inside documentLock_, the order every method keeps.
    Lock images(pageImageLock_);
    const std::string key = MakePageKey(document, page);
    auto entry = pageImages_.find(key);
    if (entry == pageImages_.end()) {
      // A new entry starts neither transferred nor pending; RequestPageTransfer sets pending when
      // it queues. With an empty imageFile the entry is made but nothing is queued.
      pageImages_[key] = PageImageEntry{imageFile, false, 0, false};
      RequestPageTransfer(key, imageFile, DownloadFlag(it->second, imageFile));
    } else {
      entry->second.downloadCount = downloadCount;
      // a page known before without an image (not yet converted then) takes
      // the one the service names now
      if (entry->second.fileName.empty()) entry->second.fileName = imageFile;
      // An entry already transferred is not asked for again.
      if (!entry->second.transferred)
        RequestPageTransfer(key, entry->second.fileName, DownloadFlag(it->second, entry->second.fileName));
    }
  }
  if (IDocumentObserver* o = observer_.load()) o->OnPageKept(document, page);
  return true;
}

bool CDocumentManager::SetPageScrollPos(int32_t document, int32_t page, int32_t x, int32_t y) {
  Lock notify(notifyLock_);
  Lock docs(documentLock_);
  // False for a page no notice has kept. The whiteboard's record is found even before it is told.
  PageRecord* record = FindPage(document, page);
  if (record == nullptr) return false;
  record->scrollX = x;
  record->scrollY = y;
  IDocumentObserver* o = observer_.load();
  // The stored position always changes; the window hears of it only for the page on screen.
  if (o && IsCurrentPage(document, page)) o->OnScrollPosChanged(x, y);
  return true;
}

bool CDocumentManager::SetPageCursorPos(int32_t document, int32_t page, int32_t x, int32_t y) {
  Lock notify(notifyLock_);
  Lock docs(documentLock_);
  PageRecord* record = FindPage(document, page);
  if (record == nullptr) return false;
  record->cursorX = x;
  record->cursorY = y;
  IDocumentObserver* o = observer_.load();
  if (o && IsCurrentPage(document, page)) o->OnCursorPosChanged(x, y);
  return true;
}

bool CDocumentManager::AddPageDraw(int32_t document, int32_t page, const std::string& bytes) {
  Lock notify(notifyLock_);
  Lock docs(documentLock_);
  PageRecord* record = FindPage(document, page);
  if (record == nullptr) return false;
  record->draws.emplace_back(bytes);
  IDocumentObserver* o = observer_.load();
  if (o && IsCurrentPage(document, page)) o->OnPageDrawAdded(bytes);
  return true;
}

bool CDocumentManager::ClearPageDraws(int32_t document, int32_t page) {
  Lock notify(notifyLock_);
  Lock docs(documentLock_);
  PageRecord* record = FindPage(document, page);
  if (record == nullptr) return false;
  record->draws.clear();
  // -1 is what ShowCurrentPage reads as "no pointer", so a cleared page shows none.
  record->cursorX = -1;
  record->cursorY = -1;
  IDocumentObserver* o = observer_.load();
  if (o && IsCurrentPage(document, page)) o->OnPageCleared();
  return true;
}

bool CDocumentManager::ShowCurrentPage(IBoardView* view) {
  if (view == nullptr) return false;
  // A page image asked for again below that is here after all completes on
  // this thread: its report waits until the locks are released.
  CFileTransferInterface::EventDeferral deferral(transfer_);
  Lock notify(notifyLock_);
  Lock docs(documentLock_);
  const int32_t document = currentDocument_.load();
  auto it = documents_.find(document);
  const bool whiteboard = document == kWhiteboardDocument;
  // For the whiteboard `it` may be end; it is used below only when the document is not the
  // whiteboard.
  if (!whiteboard && it == documents_.end()) return false;
  const int32_t pageId = whiteboard ? 0 : it->second.currentPage;
  const PageRecord* found = FindPage(document, pageId);
  if (found == nullptr) return false;

  // the whiteboard's page is drawn on no picture
  const std::string name = whiteboard ? std::string() : GetPageImageFile(document, pageId);
  std::u16string path;
  if (!name.empty()) {
    // The name came from the classroom server: only a content name is ever
    // joined to the image folder.
    if (IsImageFileName(name)) {
      const std::u16string full = imageFolder_ + platform::utf8_to_utf16(name);
      if (FileExists(full)) {
        path = full;
      } else {
        // The file was just found missing, so DownloadFlag gives true for one's own document as
        // for others', unless the file appears in between.
        const bool download = DownloadFlag(it->second, name);
        RetryPageImage(document, pageId, download);
        // the page on screen goes ahead of pages asked for before it
        if (download) transfer_.PreferDownload(name);
      }
    } else {
      LOG4CPLUS_WARN(DocsLog(), "page " << MakePageKey(document, pageId) << " names no image file: " << name);
    }
  }
  // Called even with an empty path, so the previous page's picture does not stay under the new
  // drawings.
  view->LoadPageImage(path);

  // The drawings are walked from a copy, so a view call that reaches back into the store on this
  // thread, where the locks are recursive, cannot change the list being walked.
  const PageRecord page = *found;
  for (const CPageDraw& draw : page.draws) {
    // A drawing whose getter fails, or of another kind, is skipped, and the rest are still drawn.
    switch (draw.GetKind()) {
      case PAGE_DRAW_TEXT: {
        std::u16string text, face;
        uint8_t size = 0;
        int32_t colour = 0;
        int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (draw.GetText(text, face, size, colour, x1, y1, x2, y2))
          view->DrawText(static_cast<uint32_t>(colour), face, size, x1, y1, x2, y2, text, 0);
        break;
      }
      case PAGE_DRAW_LINE: {
        bool transparent = false;
        uint8_t width = 0;
        int32_t colour = 0;
        int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (draw.GetLine(transparent, width, colour, x1, y1, x2, y2))
          view->DrawLine(transparent ? 1 : 0, static_cast<uint32_t>(colour), width, x1, y1, x2, y2, 1, 0);
        break;
      }
      case PAGE_DRAW_ERASER: {
        int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (draw.GetEraser(x1, y1, x2, y2)) view->Erase(0, x1, y1, x2, y2);
        break;
      }
      case PAGE_DRAW_MARK: {
        int16_t x = 0, y = 0;
        if (draw.GetMark(x, y)) view->DrawMark(x, y, 0);
        break;
      }
      default:
        break;
    }
  }
  // Scroll goes to the observer, not the view, and is sent even when unchanged. The pointer is
  // shown only when both coordinates are at least 0.
  if (IDocumentObserver* o = observer_.load()) o->OnScrollPosChanged(page.scrollX, page.scrollY);
  if (page.cursorX >= 0 && page.cursorY >= 0) view->ShowCursor(page.cursorX, page.cursorY, 0);
  return true;
}

// ---- page images ----

std::string CDocumentManager::MakePageKey(int32_t document, int32_t page) {
  // For example, document 12, page 3 gives "12_3", and the whiteboard gives "0_0".
  return std::to_string(document) + "_" + std::to_string(page);
}

// Outputs are written only as far as parsing succeeds, so callers preset them to -1. "12_3" gives
// 12 and 3, "12" gives 12 and leaves the page, and "x_3" leaves both. from_chars takes a leading
// '-', so "-1_2" gives -1 and 2.
void CDocumentManager::ParsePageKey(const std::string& key, int32_t& document, int32_t& page) {
  const char* p = key.data();
  const char* end = p + key.size();
  int32_t d = 0;
  auto r = std::from_chars(p, end, d);
  if (r.ec != std::errc()) return;
  document = d;
  p = r.ptr;
  if (p == end) return;
  ++p;  // the separator, whatever it is
  int32_t n = 0;
  r = std::from_chars(p, end, n);
  if (r.ec == std::errc()) page = n;
}

std::string CDocumentManager::GetPageImageFile(int32_t document, int32_t page) {
  Lock images(pageImageLock_);
  auto it = pageImages_.find(MakePageKey(document, page));
  return it == pageImages_.end() ? std::string() : it->second.fileName;
}

int32_t CDocumentManager::GetPageDownloadCount(int32_t document, int32_t page) {
  Lock images(pageImageLock_);
  auto it = pageImages_.find(MakePageKey(document, page));
  return it == pageImages_.end() ? 0 : it->second.downloadCount;
}

int32_t CDocumentManager::IncrementPageDownloadCount(int32_t document, int32_t page) {
  Lock images(pageImageLock_);
  auto it = pageImages_.find(MakePageKey(document, page));
  // 0 for an unknown page, the same as a real count of 0.
  return it == pageImages_.end() ? 0 : ++it->second.downloadCount;
}

int32_t CDocumentManager::DecrementPageDownloadCount(int32_t document, int32_t page) {
  Lock images(pageImageLock_);
  auto it = pageImages_.find(MakePageKey(document, page));
  return it == pageImages_.end() ? 0 : --it->second.downloadCount;
}

// Counts image entries, not the page count: pages never named by a notice or conversion are not
// counted. Each key is parsed in a full scan.
int CDocumentManager::CountDocumentPages(int32_t document) {
  Lock images(pageImageLock_);
  int n = 0;
  for (const auto& [key, entry] : pageImages_) {
    int32_t d = -1, p = -1;
    ParsePageKey(key, d, p);
    if (d == document) ++n;
  }
  return n;
}

void CDocumentManager::RemovePageImages(int32_t document) {
  Lock images(pageImageLock_);
  for (auto it = pageImages_.begin(); it != pageImages_.end();) {
    int32_t d = -1, p = -1;
    ParsePageKey(it->first, d, p);
    // erase returns the next iterator, so the walk goes on past removed entries.
    it = d == document ? pageImages_.erase(it) : std::next(it);
  }
}

void CDocumentManager::DropPageImages(int32_t document) {
  // names holds the files of the dropped entries, and kept the files every other entry still
  // names. Files are removed only after the lock is released.
  std::set<std::string> names, kept;
  {
    Lock images(pageImageLock_);
    for (auto it = pageImages_.begin(); it != pageImages_.end();) {
      int32_t d = -1, p = -1;
      ParsePageKey(it->first, d, p);
      if (d == document) {
        names.insert(it->second.fileName);
        it = pageImages_.erase(it);
      } else {
        kept.insert(it->second.fileName);
        ++it;
      }
    }
  }
  for (const std::string& name : names) {
    // only content names are joined to the folder; one another page shows stays
    if (!IsImageFileName(name) || kept.count(name) || imageFolder_.empty()) continue;
    const std::string path = platform::native_path(platform::utf16_to_utf8(imageFolder_) + name);
    // A file already gone (ENOENT) is not logged.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      LOG4CPLUS_WARN(DocsLog(), "page image " << name << " of document " << document
                                              << " given up is not removed: " << std::strerror(errno));
  }
  // The count is of distinct file names, not of entries dropped.
  if (!names.empty())
    LOG4CPLUS_INFO(DocsLog(), "document " << document << " given up: its " << names.size() << " page images dropped");
}

bool CDocumentManager::DownloadFlag(const DocumentRecord& doc, const std::string& name) const {
  // Returns false (upload) only for one's own document when its named file is in the image folder.
  // A name IsImageFileName rejects also gives false, and no file is looked for.
  if (doc.owner != ownUserId_) return true;
  return IsImageFileName(name) && !FileExists(imageFolder_ + platform::utf8_to_utf16(name));
}

std::vector<std::string> CDocumentManager::GetPageList() {
  Lock images(pageImageLock_);
  std::vector<std::string> out;
  for (const auto& [key, entry] : pageImages_) {
    if (!entry.transferred) continue;
    int32_t d = -1, p = -1;
    ParsePageKey(key, d, p);
    // Joined with ':' rather than the key's '_'. Only transferred entries are listed, in key
    // string order, so "10_1" comes before "2_1".
    out.push_back(std::to_string(d) + ":" + std::to_string(p));
  }
  return out;
}

bool CDocumentManager::IsPageTransferPending(int32_t document, int32_t page) {
  Lock images(pageImageLock_);
  auto it = pageImages_.find(MakePageKey(document, page));
  return it != pageImages_.end() && it->second.pending;
}

void CDocumentManager::TransferPageImage(const std::string& name, int32_t document, int32_t page) {
  if (name.empty()) return;
  CFileTransferInterface::EventDeferral deferral(transfer_);
  Lock docs(documentLock_);
  auto it = documents_.find(document);
  // Unknown documents and pages outside 1..pageCount are ignored, as in SetDocumentPage.
  if (it == documents_.end() || !PageInDocument(it->second, page)) return;
  Lock images(pageImageLock_);
  // Kept under its page: turning to that page needs the name of its image,
  // which a document converted elsewhere has nowhere else.
  PageImageEntry& entry = pageImages_[MakePageKey(document, page)];
  // A name set before is kept; the new one is used only for an entry with none.
  if (entry.fileName.empty()) entry.fileName = name;
  // StartPageTransfer passes no key and sets no pending mark, so calling again before completion
  // queues the file again.
  if (!entry.transferred) StartPageTransfer(entry.fileName, DownloadFlag(it->second, entry.fileName));
}

bool CDocumentManager::RequestPageTransfer(const std::string& key, const std::string& name, bool download) {
  if (name.empty()) return false;
  int32_t d = -1, p = -1;
  ParsePageKey(key, d, p);
  IDocumentObserver* o = observer_.load();
  // Told before the pending check, so a repeated request for a page already on its way reports a
  // start again.
  if (o) o->OnPageTransferStarted(download, d, p);
  Lock images(pageImageLock_);
  auto entry = pageImages_.find(key);
  // One keyed transfer of a page at a time: the completion or the failure
  // of the one queued ends it, and only then is the page asked for again.
  if (entry != pageImages_.end() && entry->second.pending) return true;
  // Marked before queuing, under the lock the completion takes, so a
  // completion that comes at once finds the mark.
  if (entry != pageImages_.end()) entry->second.pending = true;
  // With no entry for the key the transfer is still queued, but nothing is marked pending.
  const int result = download ? transfer_.DownloadPage(name, key) : transfer_.UploadPage(name, key);
  if (result == IMAGE_RESULT_OK) return true;
  if (entry != pageImages_.end()) entry->second.pending = false;
  // IMAGE_RESULT_EXISTS clears the mark and counts as success, with no failure report.
  if (result == IMAGE_RESULT_EXISTS) return true;
  LOG4CPLUS_WARN(DocsLog(), (download ? "download" : "upload") << " of page " << key << " (" << name
                                                               << ") not started: " << TransferResultText(result));
  // Made with the caller's locks still held when called from SetDocumentPage or ShowCurrentPage.
  if (o) o->OnPageTransferFailed(download, d, p);
  return false;
}

void CDocumentManager::RetryPageImage(int32_t document, int32_t page, bool download) {
  // Takes only the image lock; ShowCurrentPage already holds the document lock, which keeps the
  // order.
  Lock images(pageImageLock_);
  const std::string key = MakePageKey(document, page);
  auto entry = pageImages_.find(key);
  // one on its way is left to finish
  if (entry == pageImages_.end() || entry->second.pending) return;
  // The caller found no file: one that arrived has gone from the folder
  // since, and the folder, not the record of its arrival, says what is here.
  if (entry->second.transferred) {
    entry->second.transferred = false;
    LOG4CPLUS_WARN(DocsLog(), "the image of page " << key << " is gone from the image folder; it is fetched again");
  } else {
    LOG4CPLUS_INFO(DocsLog(), "the image of page " << key << " is asked for again");
  }
  RequestPageTransfer(key, entry->second.fileName, download);
}

void CDocumentManager::StartPageTransfer(const std::string& name, bool download) {
  if (name.empty()) return;
  // Unkeyed, so no entry is marked. A result other than started or already present is only logged.
  const int result = download ? transfer_.DownloadFile(name) : transfer_.UploadFile(name);
  if (result != IMAGE_RESULT_OK && result != IMAGE_RESULT_EXISTS)
    LOG4CPLUS_WARN(DocsLog(), (download ? "download" : "upload")
                                  << " of " << name << " not started: " << TransferResultText(result));
}

// ---- image events ----

void CDocumentManager::MarkTransferEnded(const std::string& key, bool transferred) {
  // An unknown key does nothing, for example an entry dropped by DropPageImages before its
  // transfer ended.
  Lock images(pageImageLock_);
  auto it = pageImages_.find(key);
  if (it == pageImages_.end()) return;
  // A failure leaves transferred as it was and only clears pending, so the page may be asked for
  // again.
  if (transferred) it->second.transferred = true;
  it->second.pending = false;
}

void CDocumentManager::ReportTransfer(const std::string& key, bool download, int kind, int percent) {
  int32_t d = -1, p = -1;
  // Parsed before any lock is taken; IsCurrentPage then decides under the document lock whether
  // the window hears of it.
  ParsePageKey(key, d, p);
  Lock notify(notifyLock_);
  Lock docs(documentLock_);
  IDocumentObserver* o = observer_.load();
  if (o == nullptr || !IsCurrentPage(d, p)) return;
  switch (kind) {
    case kStarted:
      o->OnPageTransferStarted(download, d, p);
      break;
    case kProgress:
      o->OnPageTransferProgress(download, d, p, percent);
      break;
    default:
      o->OnPageTransferDone(download, d, p);
      break;
  }
}

void CDocumentManager::OnDownloadRequestSent(const std::string& key) {
  // An empty key marks an unkeyed transfer from StartPageTransfer; it is not reported.
  if (!key.empty()) ReportTransfer(key, true, kStarted, 0);
}

void CDocumentManager::OnDownloadProgress(const std::string& key, int percent) {
  if (!key.empty()) ReportTransfer(key, true, kProgress, percent);
}

void CDocumentManager::OnDownloadComplete(const std::string& key) {
  // Marked before the report, so an observer reacting to "done" finds the entry transferred and no
  // longer pending.
  MarkTransferEnded(key, true);
  ReportTransfer(key, true, kDone, 0);
}

void CDocumentManager::OnUploadRequestSent(const std::string& key) {
  if (!key.empty()) ReportTransfer(key, false, kStarted, 0);
}

void CDocumentManager::OnUploadProgress(const std::string& key, int percent) {
  if (!key.empty()) ReportTransfer(key, false, kProgress, percent);
}

void CDocumentManager::OnUploadComplete(const std::string& key) {
  MarkTransferEnded(key, true);
  ReportTransfer(key, false, kDone, 0);
}

void CDocumentManager::OnDownloadFailed(const std::string& key) {
  if (key.empty()) return;
  // Pending is cleared before the report, so a retry started from the observer's handler is not
  // refused as already on its way.
  MarkTransferEnded(key, false);
  int32_t d = -1, p = -1;
  ParsePageKey(key, d, p);
  Lock notify(notifyLock_);
  Lock docs(documentLock_);
  IDocumentObserver* o = observer_.load();
  // Reported only for the page on screen; other pages' failures only clear their mark.
  if (o && IsCurrentPage(d, p)) o->OnPageTransferFailed(true, d, p);
}

}  // namespace DocumentManager
