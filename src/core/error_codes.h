// Every error code the engine reports. Codes are six decimal digits grouped by area: 1000xx-1003xx
// memory, images, layers and object paths; 101xxx command arguments; 102xxx message text, save and
// thread state strings; 104xxx files and packs; 105xxx compiled-data version and display modes;
// 106xxx decompression; 107xxx/108xxx variables, save files, blocks, labels, arrays; 110xxx sound;
// 120xxx array editing; 160xxx expression arithmetic; 900xxx internal; 901xxx compiled-data
// consistency. Codes marked "engine's own" are reports that the original texts do not have; their
// texts come from qze.qzb like the others or, when a game's table lacks them, from the engine's
// own texts (g_engineOwnErrorTexts, core/errors.h).
#pragma once

enum ErrorCode : int {
    ERR_LICENSE_NOTICE = 100000,
    ERR_OUT_OF_MEMORY = 100010,
    ERR_NOT_AN_IMAGE = 100030,  // also a sound file that is neither WAV nor Ogg Vorbis
    ERR_BMP_NOT_BMP = 100070,
    ERR_BMP_PIXEL_OFFSET = 100080,  // also pixel rows that run past the end of the file
    ERR_BMP_COMPRESSED = 100090,
    ERR_IMAGE_TOO_LARGE = 100091,   // also a width or height of 0 or below
    ERR_BMP_TOP_DOWN = 100092,
    ERR_PNG_DECODE = 100200,
    ERR_JPEG_DECODE = 100210,
    ERR_GIF_DECODE = 100215,
    ERR_PSD_UNSUPPORTED = 100220,
    ERR_PATH_GROUP_MISSING = 100230,
    ERR_RULE_SIZE_MISMATCH = 100310,  // a rule layer of another size than the layer it masks
    ERR_LAYER_NO_ORDER_KEY = 100240,
    ERR_PATH_HAS_SPACE = 100242,
    ERR_LAYER_SIZE_HALF_GIVEN = 100243,
    ERR_LAYER_SIZE_WITHOUT_IMAGE = 100244,
    ERR_PATH_TOO_LONG = 100245,  // engine's own: an object path longer than 255 bytes
    ERR_MENU_ITEM_NO_TEXT = 100260,  // #48 makes a new item without a text
    ERR_ARG_RANGE = 101000,
    ERR_ARG_MINIMUM = 101010,
    ERR_ARG_COLOUR_OR_NONE = 101020,
    ERR_ARG_COLOUR = 101030,
    ERR_TOO_MANY_ELEMENTS = 101100,
    ERR_BAD_DIMENSION = 101110,
    ERR_WRONG_VALUE_KIND = 101140,
    ERR_SYSTEM_VAR_READ_ONLY = 101150,
    ERR_ARG_ABOVE_MAXIMUM = 101210,
    ERR_FONT_INDEX_ABOVE_COUNT = 101240,
    ERR_ARG_NEGATIVE = 101220,
    ERR_LAYER_MISSING = 101230,
    ERR_LAYER_PICTURE_MISSING = 101250,
    ERR_LAYER_IMAGE_FOR_GROUP = 101280,
    ERR_LAYER_SWAP_WITH_RECT = 101281,     // #2 swaps with a rectangle argument
    ERR_LAYER_ROTATE_WITH_RECT = 101282,
    ERR_LAYER_MOSAIC_WITH_RECT = 101283,
    ERR_LAYER_SCATTER_WITH_RECT = 101284,
    ERR_LAYER_OTHER_IS_GROUP = 101291,     // #2's layer A or B names a group
    ERR_SOUND_FILE_FOR_FOLDER = 101292,
    ERR_THREAD_PATH_IS_GROUP = 101293,
    ERR_LAYER_POINT_MISSING = 101295,
    ERR_LAYER_COPY_WITHOUT_OTHER = 101296,  // #2 copies, swaps or blends without layer A
    ERR_LAYER_SWAP_WITHOUT_OTHER = 101297,
    ERR_LAYER_BLEND_WITHOUT_OTHER = 101298,
    ERR_BLOCK_NOT_OPEN = 101300,
    ERR_WINDOW_ARG_REFUSED = 101310,  // z-order 3 or a close mode outside 0..2 on window 0
    ERR_WINDOW_NO_TITLE = 101320,     // a new window needs a title
    ERR_WINDOW_HIDE_MAIN = 101330,    // #89 on window 0
    ERR_THREAD_MISSING = 101400,
    ERR_SYSTEM_THREAD_END = 101420,
    ERR_EMPTY_TEXT = 101450,
    ERR_MOVIE_NO_FILE = 101510,    // a movie started without a file name
    ERR_MOVIE_OPEN = 101520,       // a movie that cannot be opened or decoded
    ERR_BLOCK_TOO_DEEP = 101600,
    ERR_MESSAGE_QUEUE_FULL = 102000,  // also a message that would pass the queue's 8192 codes
    ERR_MESSAGE_VALUE_TOO_LONG = 102030,
    ERR_FONT_CREATE = 102040,
    ERR_SAVE_OPEN = 102100,
    ERR_SAVE_SLOT_EMPTY = 102110,
    ERR_SAVE_TYPE_MISMATCH = 102120,
    ERR_STATE_SCRIPT_UNKNOWN = 102130,
    ERR_STATE_TOO_LONG = 102135,  // engine's own: a thread state longer than a string value can carry back
    ERR_SAVE_WRITE = 102140,
    ERR_SAVE_NAME_BACKSLASH = 102150,
    ERR_SAVE_NAME_TOO_LONG = 102160,
    ERR_SAVE_SLOT_CACHED = 102170,
    ERR_FILE_READ = 104010,
    ERR_FILE_READ_NO_MEMORY = 104030,
    ERR_FILE_MISSING = 104060,
    ERR_PACK_DAMAGED_ENTRY = 104100,
    ERR_PACK_TOO_MANY_FOLDERS = 104110,
    ERR_PACK_FOLDERS_TOO_DEEP = 104111,
    ERR_PACK_FORMAT = 104120,
    ERR_PACK_TOO_MANY_PACKS = 104130,
    ERR_PACK_TOO_MANY_ENTRIES = 104140,
    ERR_PACK_DUPLICATE_ENTRY = 104150,
    ERR_COMPILED_VERSION = 105000,
    ERR_FULL_SCREEN_REFUSED = 105210,  // the system refused the full-screen display mode
    ERR_INFLATE_NO_MEMORY = 106010,
    ERR_INDEX_OUT_OF_RANGE = 107010,
    ERR_NO_SUCH_VARIABLE = 108010,
    ERR_SAVE_NOT_SAVE_FILE = 108030,  // also a save file that is short or whose records do not fit
    ERR_SAVE_VERSION = 108040,
    ERR_SAVE_IMAGE_INTO_VARIABLE = 108050,
    ERR_SAVE_DATA_TOO_LARGE = 108070,
    ERR_SAVE_DIM_COUNT = 108080,
    ERR_SAVE_DIMS = 108090,
    ERR_SAVE_VARIABLE_INTO_IMAGE = 108100,
    ERR_SAVE_LAYER_BLOCK = 108110,
    ERR_LOOP_END_WITHOUT_LOOP = 108120,
    ERR_LABEL_MISSING = 108180,
    ERR_CONVERSION_TYPES = 108200,
    ERR_NOT_A_NUMBER_TEXT = 108210,
    ERR_NOT_A_STRING_VARIABLE = 108220,
    ERR_SUBSTRING_START = 120010,
    ERR_SUBSTRING_COUNT = 120020,
    ERR_SOUND_RING_FULL = 110200,  // the sound request ring holds 1023 requests and cannot take more
    ERR_REMOVAL_START = 120110,
    ERR_REMOVAL_COUNT = 120120,
    ERR_STRING_MIXED = 160010,
    // Corrupt data: a malformed thread state string; a saved type, dimension count or size that
    // does not agree with its record.
    ERR_INTERNAL_CORRUPT = 900000,
    ERR_BAD_MESSAGE_CODE = 900010,
    ERR_INTERNAL_NULL_PATH = 900020,
    ERR_BAD_EXPRESSION = 900030,  // an opcode without a handler, or a malformed expression
    ERR_INTERNAL_INFLATE_BUFFER = 900040,
    ERR_UNKNOWN_COMMAND = 900050,
    ERR_VARIABLE_NUMBER_RANGE = 900070,
    // The project settings' codes come before the game's table is loaded: their texts are the
    // engine's own.
    ERR_PROJECT_TITLE_LENGTH = 901000,  // also a project settings file too short for its fields
    ERR_PROJECT_VALUE_RANGE = 901020,
    ERR_SCRIPT_NUMBER_RANGE = 901030,
    ERR_INTERNAL_PACK_OPEN = 901040,
    ERR_COMPILED_FILE_MALFORMED = 901050,  // engine's own: a compiled file's counts, sizes or offsets are wrong
    ERR_SCRIPT_PAST_END = 901060,          // engine's own: a thread's next instruction lies beyond its script
    ERR_START_LABEL_MISSING = 901070,      // engine's own: no "SYSTEM_START", or its script cannot be loaded
    ERR_ARG_TYPE_REFUSED = 901080,         // engine's own: qzc.qzb declares an argument as a type its handler does not take
};
