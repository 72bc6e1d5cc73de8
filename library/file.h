#pragma once
// One operating-system file. Every name goes through the host's full-path
// service first, so names may carry the host's path macros; transfers are
// split into chunks of at most 4 MiB per system call.
#include "platform/kernel.h"

class W38_File {
 public:
  // Largest transfer of one system call.
  static const int kChunk = 0x400000;

  KHANDLE handle = K_INVALID_HANDLE_VALUE;

  W38_File() = default;
  ~W38_File();
  W38_File(const W38_File&) = delete;
  W38_File& operator=(const W38_File&) = delete;

  // Each open closes the object's file first.
  bool OpenWrite(const char* name);   // created or truncated
  bool OpenAppend(const char* name);  // opened or created, positioned at the end
  bool OpenRead(const char* name);
  void Close();

  // Transfer up to *count bytes; *count then holds the bytes transferred.
  // A short transfer (end of file) still counts as success.
  bool Write(const void* buffer, int* count);
  bool Read(void* buffer, int* count);
  bool WriteExact(const void* buffer, int count);
  bool ReadExact(void* buffer, int count);
  // False for a closed file and for a size that does not fit an int
  // (*tooBig then 1).
  bool GetSize(int* size, int* tooBig);

  // Whole-file operations; the object is closed when they return.
  // The file in a new host block (the caller frees it with zelFree), with a
  // terminating zero after the data when addNul; null on any failure.
  char* ReadWhole(const char* name, int* size, bool addNul);
  bool WriteWhole(const char* name, const void* data, int count);
  // length 0: up to the terminating zero. Written unchanged.
  bool WriteText(const char* name, const char* text, int length);
};
