// The JPEG decoder (libjpeg reading from the file image in memory through our own source
// manager; libjpeg-turbo writes B, G, R, A rows with alpha 255 straight into the picture, CMYK
// files are converted here) and the JPEG encoder.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "core/errors.h"
#include "images/image_decode.h"
#include "images/image_encode.h"

namespace {

// Reader state of the current decode.
const uint8_t* g_jpegData = nullptr;
size_t g_jpegSize = 0;

// Handed to libjpeg once the file image is used up, so a truncated file ends as if it were whole
// and an empty one is refused as not starting with a start-of-image marker.
const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

struct JpegSource {
    jpeg_source_mgr manager;
    bool dataGiven;
};

void JpegInitSource(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<JpegSource*>(cinfo->src);
    source->manager.next_input_byte = g_jpegData;
    source->manager.bytes_in_buffer = 0;
    source->dataGiven = false;
}

boolean JpegFillInputBuffer(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<JpegSource*>(cinfo->src);
    if (!source->dataGiven && g_jpegSize > 0) {
        source->manager.next_input_byte = g_jpegData;
        source->manager.bytes_in_buffer = g_jpegSize;
        source->dataGiven = true;
    } else {
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->manager.next_input_byte = kFakeEoi;
        source->manager.bytes_in_buffer = sizeof kFakeEoi;
    }
    return TRUE;
}

// Never skips past the end of the data: a larger count empties the buffer, and the next read
// gets the end-of-image marker.
void JpegSkipInputData(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* manager = cinfo->src;
    if (count <= 0) return;
    size_t n = static_cast<size_t>(count) < manager->bytes_in_buffer ? static_cast<size_t>(count)
                                                                     : manager->bytes_in_buffer;
    manager->next_input_byte += n;
    manager->bytes_in_buffer -= n;
}

void JpegTermSource(j_decompress_ptr) {}

// The jump buffer sits right behind the error manager, so the callback finds it from the
// manager's pointer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf recovery;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->recovery, 1);
}

// The engine's one decompressor, for image files and archive frames alike: made on the first
// decode, reset (jpeg_abort_decompress) after every decode, so a frame change costs no set-up,
// and destroyed by ReleaseJpegDecoder. Each function that calls libjpeg arms `error.recovery`
// first.
struct JpegDecoder {
    jpeg_decompress_struct cinfo;
    JpegError error;
    JpegSource source;
    bool created;
};
JpegDecoder g_decoder;

// Creates the decoder on first use and points its source at the data; false when libjpeg could
// not be set up.
bool StartJpegDecoder(const uint8_t* data, size_t size) {
    g_jpegData = data;
    g_jpegSize = size;
    g_decoder.error.manager.num_warnings = 0;
    if (g_decoder.created) return true;
    g_decoder.cinfo.err = jpeg_std_error(&g_decoder.error.manager);
    g_decoder.error.manager.error_exit = JpegErrorExit;
    if (setjmp(g_decoder.error.recovery)) {
        jpeg_destroy_decompress(&g_decoder.cinfo);
        return false;
    }
    jpeg_create_decompress(&g_decoder.cinfo);
    jpeg_source_mgr& manager = g_decoder.source.manager;
    manager.init_source = JpegInitSource;
    manager.fill_input_buffer = JpegFillInputBuffer;
    manager.skip_input_data = JpegSkipInputData;
    manager.resync_to_restart = jpeg_resync_to_restart;
    manager.term_source = JpegTermSource;
    manager.bytes_in_buffer = 0;
    manager.next_input_byte = nullptr;
    g_decoder.cinfo.src = &manager;
    g_decoder.created = true;
    return true;
}

// Ends a decode that stopped early; the decoder stays usable.
int AbandonJpegDecode(int result) {
    jpeg_abort_decompress(&g_decoder.cinfo);
    g_jpegData = nullptr;
    return result;
}

// Adobe CMYK as libjpeg delivers it (inverted: 255 is no ink) into B, G, R, A.
void ConvertCmykRow(const JSAMPLE* src, uint8_t* dst, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
        unsigned k = src[3];
        dst[0] = static_cast<uint8_t>((src[2] * k + 127) / 255);
        dst[1] = static_cast<uint8_t>((src[1] * k + 127) / 255);
        dst[2] = static_cast<uint8_t>((src[0] * k + 127) / 255);
        dst[3] = 255;
    }
}

// Decodes the JPEG data into the picture: straight into its buffer when it has one of the image's
// size, else into a new buffer from g_allocPicture (fileName as given, may be null) that replaces
// it. A side above MAX_IMAGE_SIDE is refused before anything is allocated: an image file's with
// 100091 and its file name, an animation frame's (isFrame) with the size box and 100010. 0; -2
// libjpeg failed (rows already decoded stay); -3 size over the limit or no buffer (the picture
// unchanged).
int DecodeJpegInto(const uint8_t* data, size_t size, const char* fileName, bool isFrame, DecodedImage* picture) {
    if (!StartJpegDecoder(data, size)) return -2;
    jpeg_decompress_struct& cinfo = g_decoder.cinfo;
    if (setjmp(g_decoder.error.recovery)) return AbandonJpegDecode(-2);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width > MAX_IMAGE_SIDE || cinfo.image_height > MAX_IMAGE_SIDE) {
        if (isFrame) {
            ReportPictureTooLarge(cinfo.image_width, cinfo.image_height);
        } else {
            ReportErrorAtF(ERR_IMAGE_TOO_LARGE, 1, fileName);
        }
        return AbandonJpegDecode(-3);
    }
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    uint32_t width = cinfo.output_width;
    uint32_t height = cinfo.output_height;
    if (!picture->pixels || picture->width != static_cast<int64_t>(width) ||
        picture->height != static_cast<int64_t>(height)) {
        uint8_t* fresh = g_allocPicture(nullptr, width, height, fileName);
        if (!fresh) return AbandonJpegDecode(-3);
        std::free(picture->pixels);
        picture->pixels = fresh;
        picture->width = static_cast<int32_t>(width);
        picture->height = static_cast<int32_t>(height);
    }
    uint8_t* pixels = picture->pixels;
    size_t stride = size_t{width} * 4;
    if (cmyk) {
        JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, width * 4, 1);
        while (cinfo.output_scanline < height) {
            uint8_t* target = pixels + cinfo.output_scanline * stride;
            jpeg_read_scanlines(&cinfo, row, 1);
            ConvertCmykRow(row[0], target, width);
        }
    } else {
        // Several rows a call, so libjpeg can upsample into the picture without a copy.
        constexpr JDIMENSION ROWS_A_CALL = 16;
        JSAMPROW rows[ROWS_A_CALL];
        while (cinfo.output_scanline < height) {
            JDIMENSION count = std::min<JDIMENSION>(ROWS_A_CALL, height - cinfo.output_scanline);
            for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels + (cinfo.output_scanline + i) * stride;
            jpeg_read_scanlines(&cinfo, rows, count);
        }
    }
    jpeg_finish_decompress(&cinfo);
    return AbandonJpegDecode(0);
}

}  // namespace

int DecodeJpeg(const uint8_t* data, size_t size, const char* fileName, DecodedImage* out) {
    return DecodeJpegInto(data, size, fileName, false, out);
}

int DecodeJpegFrame(const uint8_t* data, size_t size, DecodedImage* picture) {
    int result = DecodeJpegInto(data, size, nullptr, true, picture);
    return result == -3 ? -1 : result;
}

int DecodeJpegAlpha(const uint8_t* data, size_t size, DecodedImage* picture) {
    if (!StartJpegDecoder(data, size)) return -2;
    jpeg_decompress_struct& cinfo = g_decoder.cinfo;
    if (setjmp(g_decoder.error.recovery)) return AbandonJpegDecode(-2);
    jpeg_read_header(&cinfo, TRUE);
    // Only a greyscale image carries alpha; any other is skipped undecoded.
    if (cinfo.num_components != 1 || !picture->pixels) return AbandonJpegDecode(0);
    cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    // Clipped to the picture: an alpha image of another size writes only where both exist.
    const JDIMENSION width = std::min<JDIMENSION>(cinfo.output_width, static_cast<JDIMENSION>(picture->width));
    const JDIMENSION height = std::min<JDIMENSION>(cinfo.output_height, static_cast<JDIMENSION>(picture->height));
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, cinfo.output_width, 1);
    while (cinfo.output_scanline < height) {
        uint8_t* target = picture->pixels + size_t{cinfo.output_scanline} * static_cast<size_t>(picture->width) * 4;
        jpeg_read_scanlines(&cinfo, row, 1);
        for (JDIMENSION x = 0; x < width; ++x) target[4 * x + 3] = row[0][x];
    }
    if (cinfo.output_scanline == cinfo.output_height) jpeg_finish_decompress(&cinfo);
    return AbandonJpegDecode(0);
}

void ReleaseJpegDecoder() {
    if (g_decoder.created) jpeg_destroy_decompress(&g_decoder.cinfo);
    g_decoder.created = false;
    g_jpegData = nullptr;
}

namespace {

// Where libjpeg's memory destination leaves the compressed file (a buffer of its own, freed with
// std::free); outside the compressing frame, so it is still known after a libjpeg error.
struct JpegDestination {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

int CompressJpeg(const PictureView& picture, int quality, JpegDestination* destination) {
    jpeg_compress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    if (setjmp(error.recovery)) {
        jpeg_destroy_compress(&cinfo);
        return -2;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &destination->buffer, &destination->size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    // libjpeg-turbo reads the B, G, R, A rows as they are and drops the fourth byte: the same
    // samples as R, G, B rows would give.
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(picture.width) * 4;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.pixels + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

}  // namespace

int EncodeJpeg(const PictureView& picture, int quality, std::vector<uint8_t>* out) {
    out->clear();
    if (!picture.pixels || picture.width < 1 || picture.height < 1) return -2;
    JpegDestination destination;
    int result = CompressJpeg(picture, quality, &destination);
    if (result == 0) {
        try {
            out->assign(destination.buffer, destination.buffer + destination.size);
        } catch (const std::bad_alloc&) {
            result = -2;
        }
    }
    std::free(destination.buffer);
    return result;
}
