#pragma once
// The reactor interface: owns a set of connected handlers, waits until their
// sockets are readable and lets each readable handler read. Handlers are
// added and removed from any thread; the changes are applied by the runner's
// own thread. Every operation of this base does nothing.
class SL_Socket_Handler;

class SL_Socket_Runner {
 public:
  virtual ~SL_Socket_Runner() = default;
  virtual int set_buffer_size(int /*size*/, int /*unused*/) { return 0; }
  virtual int get_buffer_size() { return 0; }
  virtual char* get_buffer() { return nullptr; }
  virtual int open(int /*reserved1*/, int /*max_handlers*/, int /*loop_timeout_ms*/, int /*reserved2*/) { return 0; }
  virtual int close() { return 0; }
  // 0, -1 no socket, -2 already registered, -3 table full.
  virtual int add_handle(SL_Socket_Handler* /*handler*/, int /*events*/) { return 0; }
  // Retire with callbacks (remove) or silently (del): 0, -1 no socket, -2 not registered.
  virtual int remove_handle(SL_Socket_Handler* /*handler*/) { return 0; }
  virtual int del_handle(SL_Socket_Handler* /*handler*/) { return 0; }
  virtual int reserved(SL_Socket_Handler* /*handler*/, int /*value*/) { return 0; }
  virtual int get_handle_count() { return 0; }
  virtual int event_loop() { return event_loop(-1); }
  virtual int event_loop(int /*timeout_ms*/) { return 0; }
  virtual int thread_run(int /*timeout_ms*/) { return 0; }
  virtual int thread_wait() { return 0; }
  virtual int thread_stop() { return 0; }
};
