/*
 * Owns and reads the X selections through one unmapped InputOnly window, which lives from the
 * constructor to the destructor. Claim takes or gives up a selection, and Cleared and a refused
 * claim report the loss through ClipboardTakenByOther. Answer serves other programs the text that
 * OfferedText supplies. Read asks the owner to convert into this window's transfer_ property and
 * polls the connection until the reply comes, answering requests in the meantime.
 */
#include "platform/gui/x11/X11Selections.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "platform/gui/Clipboard.h"

namespace platform {

X11Selections::X11Selections(Display* display, Window root, Atom utf8) : display_(display), utf8_(utf8) {
  clipboard_ = XInternAtom(display, "CLIPBOARD", False);
  targets_ = XInternAtom(display, "TARGETS", False);
  incr_ = XInternAtom(display, "INCR", False);
  transfer_ = XInternAtom(display, "LUMORA_SELECTION", False);
  XSetWindowAttributes a;
  a.event_mask = PropertyChangeMask;
  // It is never mapped. PropertyChangeMask makes it receive the property events of transfers made
  // into it.
  window_ = XCreateWindow(display, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, CWEventMask, &a);
}

X11Selections::~X11Selections() { XDestroyWindow(display_, window_); }

void X11Selections::Claim(bool primary, bool own, Time when) {
  const Atom which = Which(primary);
  if (own) {
    // A `when` of 0 becomes CurrentTime.
    XSetSelectionOwner(display_, which, window_, when ? when : CurrentTime);
    // The server ignores a claim whose time is older than the selection's last change of owner, so
    // ownership is checked and its loss reported at once.
    if (XGetSelectionOwner(display_, which) != window_) ClipboardTakenByOther(primary);
  } else if (XGetSelectionOwner(display_, which) == window_) {
    XSetSelectionOwner(display_, which, None, when ? when : CurrentTime);
  }
  XFlush(display_);
}

bool X11Selections::Owns(bool primary) { return XGetSelectionOwner(display_, Which(primary)) == window_; }

// Asks the owner for UTF-8 text and waits (bounded) for its answer.
bool X11Selections::Read(bool primary, std::string* utf8, Time when) {
  const Atom which = Which(primary);
  Window owner = XGetSelectionOwner(display_, which);
  if (owner == None) return false;
  // Our own text is read directly, with no round trip through the server.
  if (owner == window_) return OfferedText(primary, utf8);
  // Clears what an earlier transfer left, so the reply read below is this owner's.
  XDeleteProperty(display_, window_, transfer_);
  XConvertSelection(display_, which, utf8_, transfer_, window_, when ? when : CurrentTime);
  XFlush(display_);
  // A real-time bound: an owner that never answers costs two seconds,
  // whatever clock the message loop runs on.
  XEvent e;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    if (XCheckTypedWindowEvent(display_, window_, SelectionNotify, &e)) {
      // A reply for the other selection, such as a late answer to an earlier Read that timed out,
      // is dropped.
      if (e.xselection.selection == which) break;
      continue;
    }
    // Requests for what we offer are answered meanwhile.
    if (XCheckTypedWindowEvent(display_, window_, SelectionRequest, &e)) {
      Answer(e.xselectionrequest);
      continue;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    // Waits at most 100 ms at a time: with 1500 ms left, it waits 100 ms and then checks the queue
    // again.
    poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    // Moves what arrived on the socket into Xlib's queue, where the next XCheckTypedWindowEvent
    // finds it.
    XEventsQueued(display_, QueuedAfterReading);
  }
  // The owner could not convert to UTF-8.
  if (e.xselection.property == None) return false;
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = nullptr;
  // Reads up to 1<<22 32-bit units and deletes the property. A reply of type INCR announces a
  // transfer in parts, which is not followed here.
  bool ok = XGetWindowProperty(display_, window_, transfer_, 0, 1 << 22, True, AnyPropertyType, &type, &format, &count,
                               &rest, &data) == Success &&
            type != incr_ && format == 8;
  if (ok) utf8->assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return ok;
}

// Serves another program's request for what we offer: the list of
// targets, or the text as UTF-8.
void X11Selections::Answer(const XSelectionRequestEvent& r) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  reply.property = None;
  const Atom property = r.property != None ? r.property : r.target;  // old clients give none
  std::string utf8;
  const bool primary = r.selection == XA_PRIMARY;
  // Any other selection, or no offered text, leaves the property None, which the requestor reads
  // as a refusal.
  if ((r.selection == XA_PRIMARY || r.selection == clipboard_) && OfferedText(primary, &utf8)) {
    if (r.target == targets_) {
      // STRING is listed, and served with the same UTF-8 bytes.
      Atom list[3] = {targets_, utf8_, XA_STRING};
      XChangeProperty(display_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list), 3);
      reply.property = property;
    } else if (r.target == utf8_ || r.target == XA_STRING) {
      XChangeProperty(display_, r.requestor, property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
      reply.property = property;
    }
  }
  // A reply is sent even for a refusal, so the requestor does not wait for it. With event mask 0
  // it goes to the client that made the requestor window.
  XSendEvent(display_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  XFlush(display_);
}

void X11Selections::Cleared(const XSelectionClearEvent& e) {
  // Only clears for our window count; PRIMARY is reported as primary, anything else as the
  // clipboard.
  if (e.window == window_) ClipboardTakenByOther(e.selection == XA_PRIMARY);
}

}  // namespace platform
