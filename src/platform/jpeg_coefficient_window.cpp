#include "platform/jpeg_coefficient_window.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jerror.h>

namespace tessaly {

namespace {

// How much more of the file the decoder is given each time the encoder waits for a row: a few
// rows of blocks of a photo, so that the window stays small and libjpeg's fast Huffman path
// (which wants a few kilobytes ahead) runs for nearly all of it.
constexpr size_t kFeed = size_t(64) << 10;
constexpr JDIMENSION kNoGroup = ~JDIMENSION(0);

// One group of rows of blocks (one iMCU row of a component).
struct Slot {
  std::vector<JCOEF> coefficients;  // the group's blocks, DCTSIZE2 coefficients each
  std::vector<JBLOCKROW> rows;
  JDIMENSION group = kNoGroup;
  bool prepared = false;
};

// Slots of earlier files, kept per thread: their memory is already mapped and warm.
thread_local std::vector<std::unique_ptr<Slot>> freeSlots;

// A component's coefficients as the decoder sees them (its "virtual array").
struct SourceArray {
  int component = 0;
  JDIMENSION blocksPerRow = 0;
  JDIMENSION rowsPerGroup = 0;
  std::vector<Slot*> live;  // the groups held, in no particular order
};

// A component as the encoder sees it: the source's groups from `view.firstGroup`, blocks from
// `view.firstBlock`.
struct ViewArray {
  SourceArray* source = nullptr;
  CoefficientView view;
  JDIMENSION wanted = 0;        // the source group the encoder is at
  std::vector<JBLOCKROW> rows;  // the offset row pointers handed out (firstBlock > 0)
};

}  // namespace

struct CoefficientWindowState {
  jpeg_source_mgr src{};
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t limit = 0;     // the decoder may be given the bytes before this
  size_t given = 0;     // and has been given those before this
  bool ended = false;   // the file's end was reached (an end marker is made up)
  bool mayEnd = false;  // the decoder is asked for rows past the file's end
  bool decoded = false; // the decoder reached the end of the file
  jpeg_decompress_struct* in = nullptr;
  jpeg_compress_struct* out = nullptr;
  decltype(jpeg_memory_mgr::access_virt_barray) decoderAccess = nullptr;
  decltype(jpeg_memory_mgr::access_virt_barray) encoderAccess = nullptr;
  PrepareBlocks prepare = nullptr;
  void* prepareArg = nullptr;
  int sourceCount = 0;
  SourceArray sources[MAX_COMPONENTS];
  ViewArray views[MAX_COMPONENTS];
  jvirt_barray_ptr viewHandles[MAX_COMPONENTS] = {};
  std::vector<std::unique_ptr<Slot>> owned;  // every slot taken, given back at the end
  std::vector<Slot*> spare;                  // slots of groups let go, for the next groups
  JpegVectorDestination destination;
};

namespace {

CoefficientWindowState* StateOf(j_common_ptr cinfo) {
  return static_cast<CoefficientWindowState*>(cinfo->client_data);
}

// --- the source: the file in memory, given to the decoder up to `limit` ---

void SourceInit(j_decompress_ptr) {}
void SourceTerm(j_decompress_ptr) {}

// The decoder asks for more once it has used every byte given. It backs up to the start of an
// MCU by itself (the bytes from there on stay where they are, the file being in memory), so new
// bytes always follow the ones given before.
boolean SourceFill(j_decompress_ptr cinfo) {
  CoefficientWindowState* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
  static const uint8_t kEnd[2] = {0xFF, JPEG_EOI};
  if (!s->ended) {
    if (s->given < s->limit) {
      s->src.next_input_byte = s->data + s->given;
      s->src.bytes_in_buffer = s->limit - s->given;
      s->given = s->limit;
      return TRUE;
    }
    // Suspended until the encoder asks for more: a file that ends early (or is cut where the
    // encoder's rows end) is damaged only if rows past its end are wanted.
    if (s->limit < s->size || !s->mayEnd) return FALSE;
    s->ended = true;
  }
  WARNMS(cinfo, JWRN_JPEG_EOF);
  s->src.next_input_byte = kEnd;
  s->src.bytes_in_buffer = 2;
  return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count) {
  CoefficientWindowState* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
  if (count <= 0) return;
  if (size_t(count) <= s->src.bytes_in_buffer) {
    s->src.next_input_byte += count;
    s->src.bytes_in_buffer -= size_t(count);
    return;
  }
  // A marker segment reaching past what was given is skipped at once.
  const size_t rest = size_t(count) - s->src.bytes_in_buffer;
  const size_t at = s->ended || rest >= s->size - s->given ? s->size : s->given + rest;
  if (s->limit < at) s->limit = at;
  s->src.next_input_byte = s->data + at;
  s->src.bytes_in_buffer = s->limit - at;
  s->given = s->limit;
}

// --- the arrays ---

jvirt_barray_ptr RequestArray(j_common_ptr cinfo, int, boolean, JDIMENSION blocksPerRow,
                              JDIMENSION, JDIMENSION maxAccess) {
  CoefficientWindowState* s = StateOf(cinfo);
  if (s->sourceCount >= MAX_COMPONENTS) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  SourceArray& array = s->sources[s->sourceCount];
  array.component = s->sourceCount++;
  array.blocksPerRow = blocksPerRow;
  array.rowsPerGroup = maxAccess;
  return reinterpret_cast<jvirt_barray_ptr>(&array);
}

SourceArray* SourceOf(CoefficientWindowState* s, jvirt_barray_ptr handle) {
  for (int i = 0; i < s->sourceCount; ++i)
    if (reinterpret_cast<jvirt_barray_ptr>(&s->sources[i]) == handle) return &s->sources[i];
  return nullptr;
}

// A slot for `group` of `array`, from the thread's free slots, zeroed when the encoder will read
// it (`wanted`); null when memory runs out.
Slot* TakeSlot(CoefficientWindowState* s, SourceArray& array, JDIMENSION group, bool wanted) {
  Slot* slot = nullptr;
  bool ok = true;
  try {
    array.live.reserve(array.live.size() + 1);
    if (!s->spare.empty()) {
      slot = s->spare.back();
      s->spare.pop_back();
    } else {
      s->owned.reserve(s->owned.size() + 1);
      s->spare.reserve(s->owned.size() + 1);
      if (!freeSlots.empty()) {
        s->owned.push_back(std::move(freeSlots.back()));
        freeSlots.pop_back();
      } else {
        s->owned.push_back(std::make_unique<Slot>());
      }
      slot = s->owned.back().get();
    }
    slot->coefficients.resize(size_t(array.blocksPerRow) * array.rowsPerGroup * DCTSIZE2);
    slot->rows.resize(array.rowsPerGroup);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) return nullptr;
  for (JDIMENSION r = 0; r < array.rowsPerGroup; ++r) {
    slot->rows[r] = reinterpret_cast<JBLOCKROW>(slot->coefficients.data() +
                                                size_t(r) * array.blocksPerRow * DCTSIZE2);
  }
  // The decoder writes only the coefficients that are not zero; rows above a cut are never read.
  if (wanted) std::memset(slot->coefficients.data(), 0, slot->coefficients.size() * sizeof(JCOEF));
  slot->group = group;
  slot->prepared = false;
  array.live.push_back(slot);
  return slot;
}

Slot* FindSlot(SourceArray& array, JDIMENSION group) {
  for (Slot* slot : array.live)
    if (slot->group == group) return slot;
  return nullptr;
}

// Lets go of the groups before `first` but `keep`: neither coder will ask for them again. The
// spare list has room for every slot taken (TakeSlot reserves it), so this cannot fail.
void Release(CoefficientWindowState* s, SourceArray& array, JDIMENSION first, JDIMENSION keep) {
  for (size_t i = 0; i < array.live.size();) {
    Slot* slot = array.live[i];
    if (slot->group < first && slot->group != keep) {
      slot->group = kNoGroup;
      s->spare.push_back(slot);
      array.live[i] = array.live.back();
      array.live.pop_back();
    } else {
      ++i;
    }
  }
}

// The group the encoder will ask for next from `array` (the rows before it are done).
JDIMENSION FirstWanted(const CoefficientWindowState* s, const SourceArray& array) {
  return s->views[array.component].wanted;
}

JBLOCKARRAY DecoderAccess(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION startRow,
                          JDIMENSION rows, boolean writable) {
  CoefficientWindowState* s = StateOf(cinfo);
  SourceArray* array = SourceOf(s, handle);
  if (!array) return s->decoderAccess(cinfo, handle, startRow, rows, writable);
  if (rows > array->rowsPerGroup || startRow % array->rowsPerGroup != 0) {
    ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  }
  const JDIMENSION group = startRow / array->rowsPerGroup;
  Slot* slot = FindSlot(*array, group);
  if (!slot) {
    // Groups above what the encoder still wants (above a cut) are dropped as soon as decoded.
    const JDIMENSION first = FirstWanted(s, *array);
    Release(s, *array, first, group);
    slot = TakeSlot(s, *array, group, group >= first);
    if (!slot) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 12);
  }
  return slot->rows.data();
}

// Gives the decoder more of the file; true when it has read to the end.
bool Feed(CoefficientWindowState* s) {
  if (s->decoded) return true;
  if (s->limit == s->size) s->mayEnd = true;
  s->limit = s->size - s->limit > kFeed ? s->limit + kFeed : s->size;
  s->decoded = jpeg_read_coefficients(s->in) != nullptr;
  return s->decoded;
}

JBLOCKARRAY EncoderAccess(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION startRow,
                          JDIMENSION rows, boolean writable) {
  CoefficientWindowState* s = StateOf(cinfo);
  ViewArray* view = nullptr;
  for (int i = 0; i < s->sourceCount; ++i)
    if (s->viewHandles[i] == handle) view = &s->views[i];
  if (!view) return s->encoderAccess(cinfo, handle, startRow, rows, writable);
  SourceArray& array = *view->source;
  if (writable || rows > array.rowsPerGroup || startRow % array.rowsPerGroup != 0) {
    ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  }
  const JDIMENSION group = view->view.firstGroup + startRow / array.rowsPerGroup;
  // The groups before this one are written: the window lets them go.
  view->wanted = group;
  while (s->in->input_iMCU_row <= group && !Feed(s)) {
  }
  Slot* slot = FindSlot(array, group);
  if (!slot) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  Release(s, array, group, group);
  if (s->prepare && !slot->prepared) {
    const jpeg_component_info& c = s->in->comp_info[array.component];
    const JDIMENSION first = group * array.rowsPerGroup;
    const JDIMENSION real = c.height_in_blocks > first ? c.height_in_blocks - first : 0;
    s->prepare(s->prepareArg, array.component, slot->rows.data(),
               int(real < array.rowsPerGroup ? real : array.rowsPerGroup), c.width_in_blocks);
    slot->prepared = true;
  }
  if (view->view.firstBlock == 0) return slot->rows.data();
  for (JDIMENSION r = 0; r < array.rowsPerGroup; ++r) view->rows[r] = slot->rows[r] + view->view.firstBlock;
  return view->rows.data();
}

}  // namespace

CoefficientWindow::CoefficientWindow() : state_(new CoefficientWindowState) {}

CoefficientWindow::~CoefficientWindow() {
  for (std::unique_ptr<Slot>& slot : state_->owned) {
    try {
      freeSlots.push_back(std::move(slot));
    } catch (const std::bad_alloc&) {
      break;  // the rest are freed with the state
    }
  }
  delete state_;
}

bool CoefficientWindow::Fits(const jpeg_decompress_struct& in) {
  return in.data_precision == 8 && !in.progressive_mode && !in.arith_code &&
         in.comps_in_scan == in.num_components && in.num_components <= MAX_COMPONENTS;
}

void CoefficientWindow::UseSource(jpeg_decompress_struct& in, const uint8_t* data, size_t size) {
  CoefficientWindowState* s = state_;
  s->data = data;
  s->size = size;
  s->limit = size;  // the header (and a file read whole) is given at once, to its end
  s->given = 0;
  s->mayEnd = true;
  s->src.init_source = SourceInit;
  s->src.fill_input_buffer = SourceFill;
  s->src.skip_input_data = SourceSkip;
  s->src.resync_to_restart = jpeg_resync_to_restart;
  s->src.term_source = SourceTerm;
  s->src.next_input_byte = data;
  s->src.bytes_in_buffer = 0;
  in.src = &s->src;
  in.client_data = s;
}

void CoefficientWindow::Attach(jpeg_decompress_struct& in, jpeg_compress_struct& out,
                               PrepareBlocks prepare, void* prepareArg) {
  CoefficientWindowState* s = state_;
  s->in = &in;
  s->out = &out;
  s->prepare = prepare;
  s->prepareArg = prepareArg;
  // From here on the decoder is given the file a piece at a time.
  if (!s->ended) {
    s->limit = s->given = size_t(s->src.next_input_byte - s->data);
    s->src.bytes_in_buffer = 0;
    s->mayEnd = false;
  }
  out.client_data = s;
  in.mem->request_virt_barray = RequestArray;
  s->decoderAccess = in.mem->access_virt_barray;
  in.mem->access_virt_barray = DecoderAccess;
  s->encoderAccess = out.mem->access_virt_barray;
  out.mem->access_virt_barray = EncoderAccess;
}

void CoefficientWindow::WriteInto(jpeg_compress_struct& out, std::vector<uint8_t>& bytes) {
  WriteJpegInto(out, state_->destination, bytes);
  out.client_data = state_;
}

jvirt_barray_ptr* CoefficientWindow::Views(const CoefficientView* views) {
  CoefficientWindowState* s = state_;
  for (int i = 0; i < s->sourceCount; ++i) {
    s->views[i].source = &s->sources[i];
    s->views[i].view = views[i];
    s->views[i].wanted = views[i].firstGroup;
    s->views[i].rows.assign(s->sources[i].rowsPerGroup, nullptr);
    s->viewHandles[i] = reinterpret_cast<jvirt_barray_ptr>(&s->views[i]);
  }
  return s->viewHandles;
}

void CoefficientWindow::DecodeToEnd() {
  while (!Feed(state_)) {
  }
}

}  // namespace tessaly
