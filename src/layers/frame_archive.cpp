// The frame archive commands: the archive itself (images/frame_archive.h) shown in layers.
#include <cstdlib>
#include <string>

#include "core/files.h"
#include "images/frame_archive.h"
#include "images/image_decode.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "layers/layer_commands.h"
#include "script/args.h"
#include "script/variables.h"

namespace {

// Shows a frame of the loaded archive in the layer; nothing happens without an archive. Both the
// old and the new extent of the layer are marked dirty.
void ShowArchiveFrame(TreeNode* node, int64_t frame) {
    LayerObject* object = LayerOf(node);
    if (FrameArchiveValue(1) == 0) return;
    InvalidateToRoot(node);
    DecodedImage picture;
    picture.pixels = object->pixels;
    picture.width = object->width;
    picture.height = object->height;
    picture.hasAlpha = object->hasAlpha;
    DecodeArchiveFrame(frame, &picture);
    object->pixels = picture.pixels;
    object->width = picture.width;
    object->height = picture.height;
    object->hasAlpha = picture.hasAlpha;
    InvalidateToRoot(node);
}

// A file name as the archive commands take it: ASCII letters lower-cased, every "/" outside
// double-byte characters turned into "\".
std::string ArchiveFileName(const char* text) {
    std::string name = text;
    LowerCaseAscii(name.data());
    SlashesToBackslashes(name.data());
    return name;
}

}  // namespace

int CmdFrameArchive() {
    if (FetchCommandArgs(CMD_FRAME_ARCHIVE) != 0) return -1;
    TreeNode* node = nullptr;
    if (HasArg(0) && !(node = FindNamedLayer(CMD_FRAME_ARCHIVE, StringArg(0)))) return -1;
    if (HasArg(1)) LoadFrameArchive(ArchiveFileName(StringArg(1)).c_str());
    if (node && HasArg(2)) ShowArchiveFrame(node, NumberArg(2));
    return 0;
}

int CmdFrameArchiveFree() {
    if (FetchCommandArgs(CMD_FRAME_ARCHIVE_FREE) != 0) return -1;
    FreeFrameArchive();
    return 0;
}

int CmdFrameArchiveInfo() {
    if (FetchCommandArgs(CMD_FRAME_ARCHIVE_INFO) != 0) return -1;
    const ArgVarRef target = VarRefArg(0);
    for (int id = 1; id <= 4; ++id) {
        if (!HasArg(id)) continue;
        if (target.present) StoreVarInt(static_cast<uint32_t>(target.variable), target.element, FrameArchiveValue(id));
        break;
    }
    return 0;
}
