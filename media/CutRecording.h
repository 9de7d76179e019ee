#pragma once
// A recording that was never closed: the program was killed or crashed, the
// machine lost its power, or the disk filled while it was written. The AVI
// file holds what the muxer had handed to the system: its header with the
// counts still at zero, its last RIFF and "movi" list open, perhaps a chunk
// cut in half at the end, and no index for its last part. Finishing it in
// place keeps every whole chunk, writes the counts and the index the muxer
// would have written at its close (idx1 for a file within its first RIFF,
// OpenDML standard indexes for each later one), so that players know its
// length and can seek in it. It takes no room but the index's: on a full
// disk the last chunks make room for it, and without any room the file is
// finished without an index.
//
// The recordings hold Microsoft Video 1 pictures and PCM sound; a key
// picture is one that skips no block.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Reads `bytes` bytes at `offset`; false when they cannot all be read.
using AviReader = std::function<bool(uint64_t offset, void* to, size_t bytes)>;

struct AviRepairPlan {
  struct Patch {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
  };
  uint64_t dataEnd = 0;         // the file is cut here (after its last whole chunk)
  std::vector<uint8_t> append;  // then this is written at dataEnd (the index)
  std::vector<Patch> patches;   // and these over the bytes before
  int64_t pictures = 0;         // of the whole file
  int64_t soundSamples = 0;     // of the whole file
  double seconds = 0;           // the pictures' length
  bool indexed = false;         // the plan writes an index
  bool whole = false;           // the file was closed already: nothing to do
  bool empty = false;           // a recording of ours without a picture
};

// What finishing does to a file of `size` bytes. Chunks that would end past
// `limit` are left out, and `withIndex` false gives the counts only. False,
// with the reason, for a file that is not a recording of this program or
// holds no picture.
bool PlanAviRepair(const AviReader& read, uint64_t size, AviRepairPlan* plan, std::string* why,
                   uint64_t limit = UINT64_MAX, bool withIndex = true);
// The plan carried out on the file's bytes in memory.
void ApplyAviRepair(const AviRepairPlan& plan, std::string* file);

struct FinishedRecording {
  std::string path;  // the name it has now
  double seconds = 0;
  int64_t pictures = 0;
  bool indexed = false;
};

// Finishes `path` in place and gives it the name `finalPath`, or, when a
// file has that name, the first free one of "name (2).avi", "name (3).avi"...
// False, with the reason, when it cannot: the file then keeps its name and
// its bytes (but a chunk cut in half at the end); a file being recorded
// (RecordingLock) is not touched. A file holding no picture is worth nothing
// and is removed (`*removed` is set).
bool FinishCutRecording(const std::string& path, const std::string& finalPath, FinishedRecording* out, std::string* why,
                        bool* removed = nullptr);

// Marks the file at `path` as being recorded, for as long as the returned
// descriptor is open (and no longer than the process lives): finishing
// leaves it alone. -1 when it cannot be marked.
int RecordingLock(const std::string& path);

// The name a recording written under `temporaryPath` takes: "x.part.avi" ->
// "x.avi"; empty for a name that is not a temporary one.
std::string RecordingFinalPath(const std::string& temporaryPath);

// Every recording left under its temporary name in `folder`, finished; the
// ones that could not be are named in `*failed` with their reasons.
// `stop`, checked between files, ends the walk early.
std::vector<FinishedRecording> FinishCutRecordings(const std::string& folder, std::vector<std::string>* failed,
                                                   const std::function<bool()>& stop = nullptr);
