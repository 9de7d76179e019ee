#pragma once
// The room's documents as the room events change them, kept in the process's
// document store: it works without any window, during the entry as in the
// classroom.
//
// Threads: the user-interface thread only.
#include "classroom/RoomEventViews.h"

class CRoomDocumentStore final : public IRoomDocuments {
 public:
  void AddDocument(int32_t owner, int32_t documentId, int pageCount, int currentPage,
                   const std::u16string& path) override;
  void SetCurrentDocument(int32_t documentId) override;
  void RemoveDocument(int32_t documentId) override;
  void TransferPageImage(const std::string& image, int32_t documentId, int pageId) override;
  bool SetDocumentPage(int32_t documentId, int pageId, int scrollX, int scrollY, int cursorX, int cursorY,
                       int drawsCount, const std::string& image, int downloads) override;
  void ChangeDocumentPage(int32_t documentId, int pageId) override;
  void SetPageScrollPos(int32_t documentId, int pageId, int x, int y) override;
  void SetPageCursorPos(int32_t documentId, int pageId, int x, int y) override;
  void AddPageDraw(int32_t documentId, int pageId, const std::string& record) override;
  void ClearPageDraws(int32_t documentId, int pageId) override;
  void PageDownloadCount(int32_t documentId, int pageId, int delta) override;
};
