/*
 * Forwards each room-document change from the IRoomDocuments interface to the process's single
 * document store, one call per event with its arguments unchanged; nothing is kept here, so the
 * store sees the changes in the order the room events make them.
 */
#include "classroom/CRoomDocumentStore.h"

#include "module/DocumentManager/CDocumentManager.h"

using DocumentManager::CDocumentManager;

namespace {

// Fetched on every call rather than held, so each forward reaches the instance GetInstance gives
// at that moment.
CDocumentManager& Store() { return CDocumentManager::GetInstance(); }

}  // namespace

void CRoomDocumentStore::AddDocument(int32_t owner, int32_t documentId, int pageCount, int currentPage,
                                     const std::u16string& path) {
  Store().AddDocument(owner, documentId, pageCount, currentPage, path);
}

void CRoomDocumentStore::SetCurrentDocument(int32_t documentId) { Store().SetCurrentDocument(documentId); }

void CRoomDocumentStore::RemoveDocument(int32_t documentId) { Store().RemoveDocument(documentId); }

void CRoomDocumentStore::TransferPageImage(const std::string& image, int32_t documentId, int pageId) {
  Store().TransferPageImage(image, documentId, pageId);
}

// The only forward with a result: the store's answer goes back to the caller as is.
bool CRoomDocumentStore::SetDocumentPage(int32_t documentId, int pageId, int scrollX, int scrollY, int cursorX,
                                         int cursorY, int drawsCount, const std::string& image, int downloads) {
  return Store().SetDocumentPage(documentId, pageId, scrollX, scrollY, cursorX, cursorY, drawsCount, image, downloads);
}

void CRoomDocumentStore::ChangeDocumentPage(int32_t documentId, int pageId) {
  Store().ChangeDocumentPage(documentId, pageId);
}

void CRoomDocumentStore::SetPageScrollPos(int32_t documentId, int pageId, int x, int y) {
  Store().SetPageScrollPos(documentId, pageId, x, y);
}

void CRoomDocumentStore::SetPageCursorPos(int32_t documentId, int pageId, int x, int y) {
  Store().SetPageCursorPos(documentId, pageId, x, y);
}

void CRoomDocumentStore::AddPageDraw(int32_t documentId, int pageId, const std::string& record) {
  Store().AddPageDraw(documentId, pageId, record);
}

void CRoomDocumentStore::ClearPageDraws(int32_t documentId, int pageId) { Store().ClearPageDraws(documentId, pageId); }

// Only the sign of delta counts: 3 makes one increment, -2 one decrement, and 0 changes nothing.
void CRoomDocumentStore::PageDownloadCount(int32_t documentId, int pageId, int delta) {
  if (delta > 0)
    Store().IncrementPageDownloadCount(documentId, pageId);
  else if (delta < 0)
    Store().DecrementPageDownloadCount(documentId, pageId);
}
