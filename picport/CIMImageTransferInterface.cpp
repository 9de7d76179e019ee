/*
 * Forwards every exported call to the process-wide CImageTransferManager, so all objects of this
 * class share one folder, queue and connection. The objects hold no state of their own. Destroying
 * one detaches it from the manager, and the library shuts down only when that object was the
 * current observer.
 */
#include "picport/CIMImageTransferInterface.h"

#include "picport/CImageTransferManager.h"
#include "picport/PicportLog.h"

CIMImageTransferInterface::CIMImageTransferInterface() = default;

// A copy is not registered as the observer; only init makes an object the one that hears events.
CIMImageTransferInterface::CIMImageTransferInterface(const CIMImageTransferInterface&) {}

CIMImageTransferInterface& CIMImageTransferInterface::operator=(const CIMImageTransferInterface&) { return *this; }

// When this object is the observer, waits for its handle_event calls running on other threads to
// end, then shuts the library down.
CIMImageTransferInterface::~CIMImageTransferInterface() { CImageTransferManager::instance().release(this); }

// Only the folder is used. A later init, with the same object or another, only changes the
// observer and returns 0, keeping the first folder.
int CIMImageTransferInterface::init(const char16_t* image_folder, uint32_t, uint32_t, uint32_t, int32_t, int32_t,
                                    const char*) {
  return CImageTransferManager::instance().init(this, image_folder);
}

int CIMImageTransferInterface::fini() { return CImageTransferManager::instance().fini(); }

int CIMImageTransferInterface::get_imagefile_name(const char16_t* source, char* out, size_t out_size, uint8_t mode) {
  return CImageTransferManager::instance().get_imagefile_name(source, out, out_size, mode);
}

int CIMImageTransferInterface::upload_imagefile(const char* key, const char* image_name, uint8_t type,
                                                const char* server_address, uint16_t server_port) {
  return CImageTransferManager::instance().upload(key, image_name, type, server_address, server_port);
}

// An image already in the folder (IMAGE_RESULT_EXISTS) is still uploaded under the name just
// written into out. Any other naming failure returns before anything is queued.
int CIMImageTransferInterface::upload_imagefile(const char* key, const char16_t* source, char* out, size_t out_size,
                                                uint8_t mode, uint8_t type, const char* server_address,
                                                uint16_t server_port) {
  CImageTransferManager& manager = CImageTransferManager::instance();
  int result = manager.get_imagefile_name(source, out, out_size, mode);
  if (result != IMAGE_RESULT_OK && result != IMAGE_RESULT_EXISTS) {
    return result;
  }
  return manager.upload(key, out, type, server_address, server_port);
}

int CIMImageTransferInterface::downdload_imagefile(const char* key, const char* image_name, const char* server_address,
                                                   uint16_t server_port) {
  return CImageTransferManager::instance().download(key, image_name, server_address, server_port);
}

int CIMImageTransferInterface::prefer_imagefile(const char* image_name) {
  return CImageTransferManager::instance().prefer(image_name);
}

// The base version ignores events; deliveries discard its result.
int CIMImageTransferInterface::handle_event(const char*, const char*, int, int) { return 0; }

void CIMImageTransferInterface::set_log_hook(void (*hook)(int level, const char* line)) { picport_set_log_hook(hook); }
