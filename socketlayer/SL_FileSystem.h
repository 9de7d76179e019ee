#pragma once
// File-system helpers of the networking library. Every path may be given as
// UTF-8 text or as a UTF-16 wide string; both accept '\' and '/' as
// separators. Results follow the C library: 0 (or a value) on success, -1 with
// errno on failure.
#include <sys/stat.h>

#include <cstdint>

// The program's file into `buf`, terminated; returns its length in units, or
// -1 (buf emptied when size > 0) when it cannot be read or does not fit.
int sl_module_path(char* buf, int size);
int sl_module_path(char16_t* buf, int size);
// The program's folder with its trailing separator; returns the index of that
// separator, or -1.
int sl_module_dir(char* buf, int size);
int sl_module_dir(char16_t* buf, int size);

int sl_stat(const char* path, struct stat* st);
int sl_access(const char* path, int mode);
int sl_chmod(const char* path, int mode);
int sl_rename(const char* old_path, const char* new_path);
int sl_remove(const char* path);
int sl_unlink(const char* path);
int sl_chdir(const char* path);
int sl_mkdir(const char* path);
int sl_rmdir(const char* path);
bool sl_file_exists(const char* path);
// Stores the size (64-bit: files above 2 GB are reported whole) and returns
// the stat result.
int sl_file_size(const char* path, int64_t* size);
// Creates the folder and its missing parents; an existing folder succeeds.
int sl_mkdir_recursive(const char* path);

int sl_stat(const char16_t* path, struct stat* st);
int sl_access(const char16_t* path, int mode);
int sl_chmod(const char16_t* path, int mode);
int sl_rename(const char16_t* old_path, const char16_t* new_path);
int sl_remove(const char16_t* path);
int sl_unlink(const char16_t* path);
int sl_chdir(const char16_t* path);
int sl_mkdir(const char16_t* path);
int sl_rmdir(const char16_t* path);
bool sl_file_exists(const char16_t* path);
int sl_file_size(const char16_t* path, int64_t* size);
int sl_mkdir_recursive(const char16_t* path);
