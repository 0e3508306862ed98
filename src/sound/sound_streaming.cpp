// Streaming: a playing sound keeps its whole file in memory and streams it through a two-second
// looping buffer. On every pass of the sound thread the half of the buffer that is not playing is
// refilled with the next second of PCM, decoded from Ogg Vorbis through vorbisfile over the memory
// image, or copied from the data chunk of a PCM WAV file. The same code produces the leading
// silence of a negative start, loops from the end position back to the loop start for the
// requested number of passes, and follows the play cursor to count passes and stop the channel
// after the last one. Everything here runs on the sound thread, inside g_engineLock except the
// decoding and seeking of the halves within a pass (see FillHalf and RefillTick).

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "core/engine.h"
#include "core/files.h"
#include "core/tree.h"
#include "sound/sound_ops.h"
#include "sound/sound_stream.h"
#include "sound/sound_thread.h"
#include "sound/vorbis_library.h"

namespace {

constexpr int64_t PIECE_BYTES = 4096;      // decoded at most at once; also the carry's size
constexpr int64_t OGG_MIN_PIECE = 32;      // a smaller Ogg piece counts as the end of the pass

SoundObject* PayloadOf(const TreeNode* node) { return node ? static_cast<SoundObject*>(node->payload) : nullptr; }

int64_t MsToBytes(int64_t ms, int64_t bytesPerSecond) { return ms * bytesPerSecond / 1000; }

// ---- The built-in silent WAV of the keep-alive sound ----
// 1930 bytes: a 58-byte header ("fmt " of 18 bytes: PCM, 2 channels, 44100 Hz, 16 bits; "fact"
// of 468 samples; "data" of 1872 bytes) and 1872 zero bytes.
constexpr uint32_t SILENT_WAV_SIZE = 1930;

void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
    PutU16(p, static_cast<uint16_t>(v));
    PutU16(p + 2, static_cast<uint16_t>(v >> 16));
}

void WriteSilentWav(uint8_t* p) {
    std::memcpy(p, "RIFF", 4);
    PutU32(p + 4, SILENT_WAV_SIZE - 8);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    PutU32(p + 16, 18);
    PutU16(p + 20, 1);
    PutU16(p + 22, 2);
    PutU32(p + 24, 44100);
    PutU32(p + 28, 176400);
    PutU16(p + 32, 4);
    PutU16(p + 34, 16);
    PutU16(p + 36, 0);
    std::memcpy(p + 38, "fact", 4);
    PutU32(p + 42, 4);
    PutU32(p + 46, 468);
    std::memcpy(p + 50, "data", 4);
    PutU32(p + 54, 1872);
}

// ---- Buffers shared by both formats ----

// The format's buffer sizes: two seconds, one second per half.
void SetStreamFormat(SoundObject* obj, const SoundFormat& format) {
    obj->format = format;
    obj->bytesPerSecond = int64_t{format.blockAlign} * format.sampleRate;
    obj->bufferBytes = static_cast<uint32_t>(obj->bytesPerSecond * 2);
}

// Whether the sound buffers can play the format: PCM of 1 or 2 channels, 8 or 16 bits, a block
// of one sample per channel, 100..200000 Hz. Checked before any size is computed from it.
bool FormatPlayable(const SoundFormat& f) {
    return f.formatTag == 1 && (f.channels == 1 || f.channels == 2) && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 && f.sampleRate >= SOUND_FREQUENCY_MIN &&
           f.sampleRate <= SOUND_FREQUENCY_MAX;
}

// The carry, the zeroed staging half and the channel's buffer; `errors` gives the codes for carry
// already set, its allocation, staging already set, its allocation and the buffer's creation.
int AllocStreamBuffers(SoundObject* obj, const int errors[5]) {
    if (obj->carry) return errors[0];
    obj->carry = static_cast<uint8_t*>(std::malloc(PIECE_BYTES));
    if (!obj->carry) return errors[1];
    if (obj->staging) return errors[2];
    obj->staging = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(obj->bytesPerSecond + PIECE_BYTES), 1));
    if (!obj->staging) return errors[3];
    if (g_soundDevice && CreateSoundBuffer(obj->format, obj->bufferBytes, &obj->buffer) != 0) return errors[4];
    return 0;
}

// Copies one half into the buffer at `offset`; -3040 when the buffer cannot be locked.
int CopyToSoundBuffer(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, const uint8_t* source) {
    SoundRegion regions[2];
    if (LockSoundBuffer(buffer, offset, bytes, regions) != 0) return -3040;
    std::memcpy(regions[0].data, source, regions[0].bytes);
    if (regions[1].bytes) std::memcpy(regions[1].data, source + regions[0].bytes, regions[1].bytes);
    UnlockSoundBuffer(buffer);
    return 0;
}

// ---- Positions while a half is built ----

// What building a half moves on: copied from the channel, advanced, and stored back into it.
struct HalfCursor {
    int64_t decodePos;
    int64_t sourcePos;
    int64_t silenceBytes;
    int32_t loopsLeft;
    int32_t loopStartMs;
    int32_t carryBytes;
    int32_t decoderSeekMs;
};

HalfCursor CursorOf(const SoundObject& obj) {
    return {obj.decodePos, obj.sourcePos, obj.silenceBytes, obj.loopsLeft, obj.loopStartMs, obj.carryBytes, obj.decoderSeekMs};
}

void StoreCursor(SoundObject* obj, const HalfCursor& c) {
    obj->decodePos = c.decodePos;
    obj->sourcePos = c.sourcePos;
    obj->silenceBytes = c.silenceBytes;
    obj->loopsLeft = c.loopsLeft;
    obj->loopStartMs = c.loopStartMs;
    obj->carryBytes = c.carryBytes;
    obj->decoderSeekMs = c.decoderSeekMs;
}

// Steps 1 to 3 of both seeks: a seek at or beyond the length goes 10 ms before it; a negative
// position adds that much leading silence (whole blocks). Returns the position to decode from.
int64_t SeekPositions(const SoundObject& obj, HalfCursor& c, int64_t ms) {
    if (ms >= obj.lengthMs) ms = obj.lengthMs - 10;
    if (ms < 0) {
        c.silenceBytes += MsToBytes(-ms, obj.bytesPerSecond);
        c.silenceBytes -= c.silenceBytes % std::max<int64_t>(obj.format.blockAlign, 1);
    }
    c.decodePos = MsToBytes(ms, obj.bytesPerSecond);
    return std::max<int64_t>(ms, 0);
}

// ---- Ogg Vorbis over the memory image ----

}  // namespace

// A channel's vorbisfile over its file image, with its own read position in the image. It stays
// open from the opening of the stream to its release, so consecutive halves decode on where the
// last one ended; only a jump (a start, a loop, a resumption) seeks.
struct OggDecoder {
    OggVorbis_File vf;
    const uint8_t* image;
    uint32_t size;
    uint32_t readPos;
};

namespace {

size_t OggMemRead(void* ptr, size_t size, size_t count, void* source) {
    auto* d = static_cast<OggDecoder*>(source);
    if (d->readPos >= d->size) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(uint64_t{size} * count, d->size - d->readPos));
    std::memcpy(ptr, d->image + d->readPos, n);
    d->readPos += static_cast<uint32_t>(n);
    return n;
}

// A position before the image's start or beyond 32 bits is refused; one past its end reads
// nothing.
int OggMemSeek(void* source, ogg_int64_t offset, int whence) {
    auto* d = static_cast<OggDecoder*>(source);
    int64_t base;
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = d->readPos; break;
        case SEEK_END: base = d->size; break;
        default: return -1;
    }
    if (offset < -base || offset > int64_t{std::numeric_limits<uint32_t>::max()} - base) return -1;
    d->readPos = static_cast<uint32_t>(base + offset);
    return 0;
}

// The image stays owned by the sound object.
int OggMemClose(void*) { return 1; }

long OggMemTell(void* source) { return static_cast<long>(static_cast<OggDecoder*>(source)->readPos); }

const ov_callbacks g_oggMemCallbacks = {OggMemRead, OggMemSeek, OggMemClose, OggMemTell};

void CloseDecoder(SoundObject* obj) {
    obj->decoderSeekMs = -1;
    if (!obj->decoder) return;
    g_vorbis.ov_clear(&obj->decoder->vf);
    delete obj->decoder;
    obj->decoder = nullptr;
}

// The channel's decoder, opened over its image from the start when it has none; null when
// vorbisfile refuses the image or cannot be loaded.
OggDecoder* ChannelDecoder(SoundObject* obj) {
    if (obj->decoder) return obj->decoder;
    if (!LoadVorbis()) return nullptr;
    auto* d = new (std::nothrow) OggDecoder{{}, obj->fileData, obj->fileSize, 0};
    if (!d) return nullptr;
    if (g_vorbis.ov_open_callbacks(d, &d->vf, nullptr, 0, g_oggMemCallbacks) != 0) {
        delete d;
        return nullptr;
    }
    obj->decoder = d;
    return d;
}

// The format, length and end of an open stream.
int ReadOggFormat(OggVorbis_File* vf, SoundObject* obj) {
    if (g_vorbis.ov_seekable(vf) == 0) return -1040;
    if (g_vorbis.ov_streams(vf) != 1) return -1045;
    const vorbis_info* info = g_vorbis.ov_info(vf, -1);
    if (!info) return -1050;
    double ms = g_vorbis.ov_time_total(vf, -1) * 1000;
    obj->lengthMs = ms > 0 && ms < std::numeric_limits<int32_t>::max() ? static_cast<int64_t>(ms) : 0;
    obj->endMs = static_cast<int32_t>(obj->lengthMs);
    SoundFormat format{};
    format.formatTag = 1;
    format.channels = static_cast<uint16_t>(std::clamp(info->channels, 0, 0xFFFF));
    format.sampleRate = static_cast<uint32_t>(std::max<long>(info->rate, 0));
    format.bitsPerSample = 16;
    format.blockAlign = static_cast<uint16_t>(format.channels * 2);
    format.bytesPerSecond = format.sampleRate * format.blockAlign;
    // A stream the buffers cannot hold is refused as its buffer would be.
    if (!FormatPlayable(format)) return -1120;
    SetStreamFormat(obj, format);
    return 0;
}

// Opens the channel's decoder, reads the format and makes the stream's buffers. The decoder
// stays open with the stream; a refused stream closes it.
int OpenOggStream(SoundObject* obj) {
    OggDecoder* d = ChannelDecoder(obj);
    if (!d) return -1030;
    int error = ReadOggFormat(&d->vf, obj);
    static const int errors[5] = {-1060, -1070, -1080, -1090, -1120};
    if (error == 0) error = AllocStreamBuffers(obj, errors);
    if (error < 0) CloseDecoder(obj);
    return error;
}

// Seeks the decoder to `at` ms (at least 0); -2020 when vorbisfile refuses the time, which leaves
// the cursor's sourcePos as it was.
int OggTimeSeek(OggDecoder* d, HalfCursor& c, int64_t at) {
    if (g_vorbis.ov_time_seek(&d->vf, static_cast<double>(at) / 1000.0) != 0) return -2020;
    c.sourcePos = g_vorbis.ov_pcm_tell(&d->vf);
    return 0;
}

// The seek of a loop, while a half is built.
int OggSeekMs(OggDecoder* d, const SoundObject& obj, HalfCursor& c, int64_t ms) {
    return OggTimeSeek(d, c, SeekPositions(obj, c, ms));
}

// ---- WAV by its RIFF chunks ----

bool FourCcIs(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }
bool FourCcIsNoCase(const uint8_t* p, const char* id) {
    for (int i = 0; i < 4; ++i) {
        if (std::tolower(p[i]) != std::tolower(static_cast<unsigned char>(id[i]))) return false;
    }
    return true;
}
uint32_t U32At(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct WavChunks {
    SoundFormat format;
    uint64_t dataStart;
    uint64_t dataBytes;  // as present in the image
};

// Walks the chunks of a RIFF WAVE image. Every position and size is taken in 64 bits and bounded
// by the image (and by the RIFF size where that is smaller), so a chunk that claims more than the
// image holds gives only the bytes that are there.
int FindWavChunks(const uint8_t* image, uint32_t size, WavChunks* out) {
    if (!image) return -10030;
    if (size < 12 || !FourCcIsNoCase(image, "RIFF")) return -10040;
    if (!FourCcIsNoCase(image + 8, "WAVE")) return -10050;
    const uint64_t end = std::min<uint64_t>(size, uint64_t{8} + U32At(image + 4));
    if (end < 20 || !FourCcIs(image + 12, "fmt ")) return -10060;
    const uint64_t fmtBytes = std::min<uint64_t>(U32At(image + 16), end - 20);
    if (fmtBytes < 14) return -10090;
    uint8_t fmt[16] = {};
    std::memcpy(fmt, image + 20, static_cast<size_t>(std::min<uint64_t>(fmtBytes, sizeof fmt)));
    uint64_t pos = 20 + U32At(image + 16);
    pos += pos & 1;
    for (;;) {
        if (pos + 8 > end) return -10070;
        const uint64_t bytes = U32At(image + pos + 4);
        if (FourCcIs(image + pos, "data")) {
            out->dataStart = pos + 8;
            out->dataBytes = std::min(bytes, end - (pos + 8));
            break;
        }
        pos += 8 + bytes + (bytes & 1);
    }
    SoundFormat& f = out->format;
    f.formatTag = U16At(fmt);
    f.channels = U16At(fmt + 2);
    f.sampleRate = U32At(fmt + 4);
    f.bytesPerSecond = U32At(fmt + 8);
    f.blockAlign = U16At(fmt + 12);
    f.bitsPerSample = U16At(fmt + 14);
    if (f.formatTag != 1) return -10200;
    // A format no buffer can hold (a block align, rate or channel count of 0 among them) is refused
    // before anything is divided by it.
    if (!FormatPlayable(f)) return -10560;
    return 0;
}

int OpenWavStream(SoundObject* obj) {
    WavChunks chunks{};
    int error = FindWavChunks(obj->fileData, obj->fileSize, &chunks);
    if (error < 0) return error;
    // The average rate is the format's own, whatever the header's field says.
    chunks.format.bytesPerSecond = chunks.format.sampleRate * chunks.format.blockAlign;
    SetStreamFormat(obj, chunks.format);
    obj->wavDataBytes = static_cast<uint32_t>(chunks.dataBytes);
    obj->lengthMs = static_cast<int64_t>(static_cast<double>(obj->wavDataBytes) / static_cast<double>(obj->bytesPerSecond) * 1000);
    obj->endMs = static_cast<int32_t>(obj->lengthMs);
    static const int errors[5] = {-10500, -10510, -10520, -10530, -10560};
    error = AllocStreamBuffers(obj, errors);
    if (error < 0) return error;
    obj->wavData = obj->fileData + chunks.dataStart;
    return 0;
}

int WavSeekMs(const SoundObject& obj, HalfCursor& c, int32_t ms) {
    const int64_t block = obj.format.blockAlign;
    int64_t p = MsToBytes(SeekPositions(obj, c, ms), obj.bytesPerSecond);
    p -= p % block;
    // The last whole block at most: a data chunk may end in part of one.
    const int64_t wholeBytes = obj.wavDataBytes - obj.wavDataBytes % block;
    c.sourcePos = p < wholeBytes ? p : std::max<int64_t>(wholeBytes - block, 0);
    return 0;
}

// ---- Building one half ----

// The decoder of one format for the half being built: reads a piece (0 at the end of the data
// or for a piece too small to read, negative on an error) and seeks for a loop.
struct HalfSource {
    OggDecoder* ogg;  // null for WAV
    int64_t Read(const SoundObject& obj, HalfCursor& c, uint8_t* out, int64_t piece) const {
        if (ogg) {
            if (piece < OGG_MIN_PIECE) return 0;
            int bitstream = 0;
            long r = g_vorbis.ov_read(&ogg->vf, reinterpret_cast<char*>(out), static_cast<int>(piece), 0, 2, 1, &bitstream);
            if (r == OV_HOLE) return -90001;
            if (r == OV_EBADLINK) return -90002;
            return r;
        }
        // Whole blocks, never past the data present in the image.
        int64_t n = std::min<int64_t>(piece, int64_t{obj.wavDataBytes} - c.sourcePos);
        n -= n % obj.format.blockAlign;
        if (n <= 0) return 0;
        std::memcpy(out, obj.wavData + c.sourcePos, static_cast<size_t>(n));
        c.sourcePos += n;
        return n;
    }
    int Seek(const SoundObject& obj, HalfCursor& c, int32_t ms) const {
        if (!ogg) return WavSeekMs(obj, c, ms);
        return OggSeekMs(ogg, obj, c, ms) < 0 ? -4030 : 0;
    }
};

// Assembles one half in the channel's staging: the carry first, then leading silence and decoded
// pieces up to the end position, looping to the loop start or padding the last pass with
// silence. Reads only fields that the sound thread alone writes, and writes only the cursor, the
// staging and the carry, so it may run outside the lock on the sound thread.
int BuildHalf(const SoundObject& obj, HalfCursor& c, const HalfSource& source) {
    const int64_t half = obj.bytesPerSecond;
    const int64_t block = obj.format.blockAlign;
    const uint8_t silence = obj.format.bitsPerSample == 8 ? 0x80 : 0;
    uint8_t* staging = obj.staging;
    int64_t f = c.carryBytes;
    std::memcpy(staging, obj.carry, static_cast<size_t>(f));
    int64_t n = 0;
    bool looped = false;  // a loop seek happened while building this half
    while (f < half) {
        if (c.silenceBytes > 0) {
            int64_t z = std::min(c.silenceBytes, half - f);
            std::memset(staging + f, silence, static_cast<size_t>(z));
            c.silenceBytes -= z;
            n += z;
            f += z;
            continue;
        }
        const int64_t end = obj.bytesPerSecond * obj.endMs / 1000;
        const int64_t at = c.decodePos + n;
        int64_t piece = PIECE_BYTES;
        if (at + PIECE_BYTES >= end) piece = (end - at) - (end - at) % block;
        int64_t r = source.Read(obj, c, staging + f, piece);
        if (r < 0) return static_cast<int>(r);
        f += r;
        n += r;
        if (r != 0) continue;
        // The end of a pass. The last pass, and a loop region that gave nothing since the last
        // loop seek (it would give nothing on every round), end with silence.
        if (c.loopsLeft == 1 || (looped && n == 0)) {
            std::memset(staging + f, silence, static_cast<size_t>(half - f));
            f = half;
            break;
        }
        c.loopsLeft = std::max(c.loopsLeft - 1, 0);
        if (c.loopStartMs >= obj.endMs) c.loopStartMs = 0;
        int error = source.Seek(obj, c, c.loopStartMs);
        if (error < 0) return error;
        n = 0;
        looped = true;
    }
    c.decodePos += n;
    if (source.ogg) c.sourcePos = g_vorbis.ov_pcm_tell(&source.ogg->vf);
    c.carryBytes = static_cast<int32_t>(f - half);
    if (c.carryBytes > 0) std::memcpy(obj.carry, staging + half, static_cast<size_t>(c.carryBytes));
    if (c.carryBytes < 0) c.carryBytes = 0;
    return 0;
}

// One half of a channel: made under the lock (StartHalf), built with or without it (DecodeHalf),
// finished under it (FinishHalf).
struct HalfJob {
    SoundObject* obj;
    uint8_t kind;       // as the half was started: the sound command writes the channel's kind
    HalfCursor cursor;
    int error;
    bool reported;      // the channel lies in the top-level list, whose errors reach the thread
};

HalfJob StartHalf(SoundObject* obj, bool reported) {
    HalfJob job{obj, obj->kind, CursorOf(*obj), 0, reported};
    if (!obj->staging || !obj->carry) {
        job.error = -3030;
    } else if (job.kind == SOUND_KIND_OGG && !obj->decoder) {
        job.error = -3010;
    }
    return job;
}

// Builds the half. The first half of a start or a resumption first makes the time seek that
// SeekMs left to it (a refused time leaves the decoder where it stood). An Ogg decoder that stands
// where the last half ended decodes on; one that stands elsewhere (after a failed seek) is sought
// to the half's first sample.
void DecodeHalf(HalfJob& job) {
    if (job.error != 0) return;
    const SoundObject& obj = *job.obj;
    if (job.kind == SOUND_KIND_OGG) {
        OggDecoder* d = obj.decoder;
        if (job.cursor.decoderSeekMs >= 0) {
            OggTimeSeek(d, job.cursor, job.cursor.decoderSeekMs);
            job.cursor.decoderSeekMs = -1;
        }
        if (g_vorbis.ov_pcm_tell(&d->vf) != job.cursor.sourcePos && g_vorbis.ov_pcm_seek(&d->vf, job.cursor.sourcePos) != 0) {
            job.error = -3020;
            return;
        }
        job.error = BuildHalf(obj, job.cursor, {d});
    } else if (job.kind == SOUND_KIND_WAV) {
        job.error = BuildHalf(obj, job.cursor, {nullptr});
    }
}

// Stores the cursor and copies the half into the buffer at fillOffset. A channel whose stream
// fails is released and left idle (as if it had ended) before the error is returned, so that a
// later pass never fills a released stream.
int FinishHalf(HalfJob& job) {
    SoundObject* obj = job.obj;
    if (job.error == 0 && job.kind != SOUND_KIND_OGG && job.kind != SOUND_KIND_WAV) return 0;
    if (job.error == 0) {
        StoreCursor(obj, job.cursor);
        if (CopyToSoundBuffer(obj->buffer, obj->fillOffset, static_cast<uint32_t>(obj->bytesPerSecond), obj->staging) != 0) {
            job.error = -3030;
        }
    }
    if (job.error < 0) {
        SoundReleaseAll(obj);
        obj->state = SOUND_IDLE;
    }
    return job.error;
}

// ---- Entry points of g_soundStream ----

int LoadData(SoundObject* obj, int64_t orderKey) {
    if (obj->fileData) return -1010;
    if (orderKey == SILENT_SOUND_KEY) {
        obj->fileData = static_cast<uint8_t*>(std::calloc(SILENT_WAV_SIZE, 1));
        if (!obj->fileData) return -1020;
        WriteSilentWav(obj->fileData);
        obj->fileSize = SILENT_WAV_SIZE;
    } else {
        LoadedFile file{};
        if (OpenDataFile(&file, obj->fileName, 0, 1) != 0) return -1020;
        obj->fileData = file.data;
        obj->fileSize = file.size;
    }
    return SoundOpenStream(obj);
}

int OpenStream(SoundObject* obj) {
    if (!g_soundDevice) return 0;
    if (obj->kind == SOUND_KIND_OGG) return OpenOggStream(obj);
    if (obj->kind == SOUND_KIND_WAV) return OpenWavStream(obj);
    return 0;
}

// Runs `build` outside the lock of the pass that the calling thread runs, if any (see
// SoundPassLock); outside a pass, under whatever lock the caller holds.
template <class Build>
void OutsideThePassLock(Build build) {
    std::unique_lock<std::recursive_mutex>* lock = SoundPassLock();
    if (lock) lock->unlock();
    build();
    if (lock) lock->lock();
}

// Sets the positions of a start or a resumption at once; an Ogg decoder's time seek, which
// decodes, is left to the first half, which makes it outside the lock.
int SeekMs(SoundObject* obj, int32_t ms) {
    HalfCursor c = CursorOf(*obj);
    if (obj->kind == SOUND_KIND_OGG) {
        c.decoderSeekMs = static_cast<int32_t>(SeekPositions(*obj, c, ms));
    } else if (obj->kind == SOUND_KIND_WAV) {
        WavSeekMs(*obj, c, ms);
    }
    StoreCursor(obj, c);
    return 0;
}

// Fills the half at fillOffset at once: the first half of a play or a resumption, in the request
// drain or the focus pause. Within a pass its seek and build run outside the lock, as the refill
// pass's do, and the request or walk goes on under it once the half is finished, so what follows
// sees the channel as it would had the half been built under the lock.
int FillHalf(SoundObject* obj) {
    HalfJob job = StartHalf(obj, true);
    OutsideThePassLock([&] { DecodeHalf(job); });
    return FinishHalf(job);
}

// The play cursor's advance since the last look, across the buffer's wrap.
uint32_t PlayAdvance(SoundObject* obj, uint32_t play) {
    uint32_t advance = play - obj->lastPlayCursor;
    if (obj->lastPlayCursor > play) advance += obj->bufferBytes;
    obj->lastPlayCursor = play;
    return advance;
}

// Whether a pass goes on to look at the channel: a quit request quiets it instead.
bool ChannelPlays(TreeNode* node, SoundObject* obj) {
    if (!obj || obj->state < SOUND_LOADED) return false;
    if (g_quitRequested.load()) {
        SoundQuietForQuit(node);
        return false;
    }
    return obj->state >= SOUND_FADING && !SoundCountsAsPaused(node);
}

int PositionStep(TreeNode* node) {
    SoundObject* obj = PayloadOf(node);
    if (!ChannelPlays(node, obj)) return 0;
    if (!obj->buffer) return -310;
    uint32_t play = 0;
    if (GetSoundBufferPosition(obj->buffer, &play, nullptr) != 0) return -320;
    const int64_t t = obj->bytesPlayed + PlayAdvance(obj, play);
    if (obj->bytesPerSecond > 0 && t * 1000 / obj->bytesPerSecond >= obj->endMs) {
        if (obj->playsDone + 1 != obj->playCount.load()) {
            obj->playsDone += 1;
            obj->bytesPlayed = MsToBytes(obj->loopStartMs, obj->bytesPerSecond);
        } else {
            obj->playCount = 0;
            obj->playsDone = 0;
            obj->bytesPlayed = 0;
            SoundReleaseAll(obj);
            obj->state = SOUND_IDLE;
        }
    } else {
        obj->bytesPlayed = t;
    }
    return 0;
}

// Decides whether the channel's other half is due and starts it.
int RefillStep(TreeNode* node, bool topLevel, std::vector<HalfJob>* due) {
    SoundObject* obj = PayloadOf(node);
    if (!ChannelPlays(node, obj)) return 0;
    if (!obj->buffer) return -330;
    uint32_t write = 0;
    if (GetSoundBufferPosition(obj->buffer, nullptr, &write) != 0) return -340;
    const uint32_t half = obj->bufferBytes / 2;
    if (obj->lastFilledHalf == 1 && write < half) {
        obj->lastFilledHalf = 2;
        obj->fillOffset = half;
    } else if (obj->lastFilledHalf == 2 && write > half) {
        obj->lastFilledHalf = 1;
        obj->fillOffset = 0;
    } else {
        return 0;
    }
    due->push_back(StartHalf(obj, topLevel));
    return 0;
}

// Each node's own step, then the walk of a group's children, whose result is not looked at: only
// an error of this list's own nodes ends the walk and is returned. The step learns whether its
// node lies in the top-level list.
template <class Step>
int WalkSiblings(TreeNode* first, const Step& step, bool topLevel = true) {
    for (TreeNode* node = first; node; node = node->nextSibling) {
        int error = step(node, topLevel);
        if (error < 0) return error;
        if (node->isGroup) WalkSiblings(node->firstChild, step, false);
    }
    return 0;
}

int PositionTick(TreeNode* first) {
    return WalkSiblings(first, [](TreeNode* node, bool) { return PositionStep(node); });
}

// The walk decides under the lock which halves are due; they are decoded without it, and
// finished under it again. A decode error at a top-level node is returned (the first in walk
// order, after the walk's own error); one below a folder only leaves that channel idle.
int RefillTick(TreeNode* first) {
    std::vector<HalfJob> due;
    int error = WalkSiblings(first, [&](TreeNode* node, bool topLevel) { return RefillStep(node, topLevel, &due); });
    if (due.empty()) return error;
    OutsideThePassLock([&] {
        for (HalfJob& job : due) DecodeHalf(job);
    });
    for (HalfJob& job : due) {
        if (FinishHalf(job) < 0 && job.reported && error == 0) error = job.error;
    }
    return error;
}

}  // namespace

void InstallSoundStreaming() {
    g_soundStream = {LoadData, OpenStream, SeekMs, FillHalf, PositionTick, RefillTick, CloseDecoder};
}

void RemoveSoundStreaming() { g_soundStream = {}; }
