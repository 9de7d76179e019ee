// The classroom window's document panel: the tabs over the whiteboard, the
// current page, and the document store's reports.
#include "classroom/CDlgClassRoom.h"

void CDlgClassRoom::OnPageTransferStarted(bool download, int32_t, int32_t) {
  PostMessageW(m_hWnd, WM_CLASSROOM_TRANSFER_STATE, download ? 0 : 1, -1);
}

void CDlgClassRoom::OnPageTransferProgress(bool download, int32_t, int32_t, int percent) {
  PostMessageW(m_hWnd, WM_CLASSROOM_TRANSFER_STATE, download ? 0 : 1, percent);
}

void CDlgClassRoom::OnPageTransferDone(bool download, int32_t, int32_t) {
  if (download) PostMessageW(m_hWnd, WM_CLASSROOM_SHOW_PAGE, 0, 0);
  PostMessageW(m_hWnd, WM_CLASSROOM_TRANSFER_STATE, download ? 0 : 1, -2);
}

void CDlgClassRoom::OnDocumentError(const std::u16string&, int) {}
void CDlgClassRoom::OnConvertProgress(int, int) {}
void CDlgClassRoom::OnDocumentReady(const std::u16string&, int32_t, int) {}
void CDlgClassRoom::OnDocumentAdded(const std::u16string&, int32_t) {}
void CDlgClassRoom::OnDocumentRemoved(int32_t, int32_t) {}

void CDlgClassRoom::OnDocumentChanged(int32_t previousDocument, int32_t newDocument) {
  PostMessageW(m_hWnd, WM_CLASSROOM_DOC_CHANGED, static_cast<WPARAM>(previousDocument), newDocument);
}

void CDlgClassRoom::OnPageChanged(int32_t previousPage, int32_t newPage) {
  PostMessageW(m_hWnd, WM_CLASSROOM_PAGE_CHANGED, static_cast<WPARAM>(previousPage), newPage);
}

void CDlgClassRoom::OnPageDrawsChanged() { PostMessageW(m_hWnd, WM_CLASSROOM_SHOW_PAGE, 0, 0); }
void CDlgClassRoom::OnScrollPosChanged(int32_t, int32_t) {}
void CDlgClassRoom::OnCursorPosChanged(int32_t, int32_t) {}
void CDlgClassRoom::OnPageDrawAdded(const std::string&) {}
void CDlgClassRoom::OnPageCleared() {}
void CDlgClassRoom::OnPageTransferFailed(bool, int32_t, int32_t) {}
void CDlgClassRoom::RequestDocumentPage() {}
void CDlgClassRoom::OnDocRestoreFailed() {}
void CDlgClassRoom::OnPageChanged() {}
void CDlgClassRoom::OnDocDownloadState(WPARAM, LPARAM) {}
void CDlgClassRoom::OnOpenDocument() {}
void CDlgClassRoom::OnClearPageDraw() {}
void CDlgClassRoom::OnPrevPage() {}
void CDlgClassRoom::OnNextPage() {}
void CDlgClassRoom::GoToTypedPage() {}
void CDlgClassRoom::OnDocTabClick(const std::u16string&) {}
void CDlgClassRoom::OnDocTabMenu(const std::u16string&) {}
void CDlgClassRoom::OnCloseDocument() {}
void CDlgClassRoom::AddDocumentTab(const std::u16string&, const std::u16string&) {}
void CDlgClassRoom::SelectTab(const std::u16string&) {}
