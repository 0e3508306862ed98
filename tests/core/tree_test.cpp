/*
 * Checks the object tree module. NormalizeObjectPath resolves a name against a base path, and
 * HashObjectName gives the node hash. InsertChildOrdered, UnlinkTreeNode and NthChild keep the
 * ordered, doubly linked child lists. BuildSystemTrees sets up the thread, sound and menu roots,
 * and CreateNamedNode and ResolveGroupPath walk group paths under them. Reports go through the
 * error texts, so some tests load a message table first and then read the recorded message boxes.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "core/tree.h"
#include "platform/platform.h"
#include "script/script_thread.h"
#include "core/menu_item.h"
#include "support/engine_fixture.h"
#include "support/qze_writer.h"

namespace {

class TreeTest : public EngineTest {
protected:
    // The out field stays empty whenever result is negative.
    struct Normalized {
        std::string out;
        int result;
    };
    Normalized Normalize(const std::string& name, const std::string& base, int allowSpaces = 0) {
        char out[OBJECT_PATH_SIZE];
        // The buffer is filled with a nonzero byte, so an output the call does not terminate shows
        // up instead of passing by chance.
        std::memset(out, 0x55, sizeof out);
        int result = NormalizeObjectPath(out, name.c_str(), base.c_str(), allowSpaces);
        return {result < 0 ? std::string() : std::string(out), result};
    }
    // Builds a leaf by hand, with its own name copy, length and hash, and inserts it at key. The
    // parent holds it until FreeChildren frees it.
    TreeNode* Leaf(TreeNode* parent, const char* name, int64_t key) {
        std::string path = std::string(name);
        TreeNode* node = static_cast<TreeNode*>(AllocZeroed(sizeof(TreeNode)));
        node->name = strdup(name);
        node->nameLength = static_cast<uint32_t>(path.size());
        node->nameHash = HashObjectName(name, path.size(), false);
        InsertChildOrdered(parent, node, key);
        return node;
    }
    std::vector<std::string> ChildNames(const TreeNode* parent) {
        std::vector<std::string> names;
        for (TreeNode* c = parent->firstChild; c; c = c->nextSibling) names.emplace_back(c->name, c->nameLength);
        return names;
    }
    // Each pass unlinks the current first child, so the loop relies on UnlinkTreeNode moving
    // firstChild on and ends when the list is empty.
    void FreeChildren(TreeNode* parent) {
        while (TreeNode* c = parent->firstChild) {
            UnlinkTreeNode(c);
            free(c->name);
            free(c);
        }
    }
};

// ":" makes a path absolute, ignoring the base, and ".." above the top stops at the empty path.
// "." and ".." are folded only when a "/" follows them. Result 1 marks a trailing "/" on a
// non-empty resolved path.
TEST_F(TreeTest, NormalizesPathsAgainstTheBase) {
    struct Case {
        const char* name;
        const char* out;
        int result;
    } cases[] = {
        {"bg", "W0/bg", 0},   {"menu/", "W0/menu", 1}, {":A/B", "A/B", 0},      {":/A", "A", 0},
        {"/x", "W0/x", 0},    {"a/./b", "W0/a/b", 0},  {"a/../b", "W0/b", 0},   {"../x", "x", 0},
        {"../../x", "x", 0},  {"a/../../", "", 0},     {"a/.", "W0/a/.", 0},    {"a/./", "W0/a", 1},
        {":", "", 0},         {"a/..", "W0/a/..", 0},  {"../../../../a/b/", "a/b", 1},
        {"with space", "W0/with space", 0},  // the fast path accepts a space
        {"a//b", "W0/a//b", 0},
    };
    for (const Case& c : cases) {
        Normalized n = Normalize(c.name, "W0");
        EXPECT_EQ(n.out, c.out) << c.name;
        EXPECT_EQ(n.result, c.result) << c.name;
    }
    // With an empty base there is no prefix, so "x" stays "x".
    EXPECT_EQ(Normalize("./", "").out, "");
    EXPECT_EQ(Normalize("./", "").result, 0);
    EXPECT_EQ(Normalize("x", "").out, "x");
    // None of these paths raised a dialog.
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
}

TEST_F(TreeTest, ShiftJisSecondBytesAreNotSeparatorsOrSpaces) {
    // "表" is 0x95 0x5C: its second byte is "\". "ソ" is 0x83 0x5C.
    std::string hyo = Sjis("表");
    ASSERT_EQ(hyo, "\x95\x5C");
    // ".." drops the "表" segment, giving "W0/a/表x", because the 0x5C byte inside "表" never ends a
    // segment.
    Normalized n = Normalize("a/" + hyo + "/../" + hyo + "x", "W0");
    EXPECT_EQ(n.out, "W0/a/" + hyo + "x");
    // A lead byte followed by "/" or " " (not valid text, but it may come from a script) stays one
    // character: its "/" does not split a segment and its " " is not a space.
    std::string oddSlash = "\x81/";
    // "\x81/b" is a single segment, so ".." removes it whole, leaving "W0/a/c".
    EXPECT_EQ(Normalize("a/" + oddSlash + "b/../c", "W0").out, "W0/a/c");
    std::string oddSpace = "\x81 ";
    // The space in the odd character does not trigger the space report, and the path is kept as it
    // is.
    EXPECT_EQ(Normalize("a/" + oddSpace, "W0").out, "W0/a/" + oddSpace);
}

TEST_F(TreeTest, SpaceInResolvedPathIsReported) {
    // The message table gives the error a "%s" text, so the dialog shows the resolved path.
    std::string qze = MakeQzeImage({{ERR_PATH_HAS_SPACE, "space in [%s]"}});
    ParseErrorTexts(reinterpret_cast<const uint8_t*>(qze.data()), qze.size());
    // Unlike the single-segment "with space" case, this name has a "/", so the space is refused:
    // the call returns -1 and sets the quit flag. Passing allowSpaces as 1 accepts it.
    Normalized n = Normalize("a b/c", "W0");
    EXPECT_EQ(n.result, -1);
    EXPECT_TRUE(g_quitRequested.load());
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_NE(g_recordedMessageBoxes[0].text.find("W0/a b/c"), std::string::npos);
    EXPECT_EQ(Normalize("a b/c", "W0", 1).out, "W0/a b/c");
}

TEST_F(TreeTest, PathsLongerThan255BytesAreRefusedNotTruncated) {
    std::string base(200, 'b');
    std::string name(55, 'n');  // base + "/" + name = 256 bytes
    // 200 + 1 + 55 = 256 bytes, one over the limit, while 54 bytes of name give exactly 255.
    EXPECT_EQ(Normalize(name, base).result, -1);
    EXPECT_EQ(Normalize(name.substr(1), base).out.size(), 255u);
    // A trailing "." is kept, not folded, so the result is still too long.
    EXPECT_EQ(Normalize(name + "/.", base).result, -1);
    // A long joined text that resolves to a short path is fine.
    EXPECT_EQ(Normalize(std::string(300, 'x') + "/../y", "").out, "y");
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);  // only the first report shows a dialog
}

TEST_F(TreeTest, NameHashIsAdlerFromZeroWithGroupBit) {
    // Adler-32 from 0 of "W0": a = 0x57 + 0x30 = 0x87, b = 0x57 + 0x87 = 0xDE.
    EXPECT_EQ(HashObjectName("W0", 2, false), 0x00DE0087u);
    // The group flag sets only the top bit, over the same Adler value.
    EXPECT_EQ(HashObjectName("W0", 2, true), 0x80DE0087u);
    EXPECT_EQ(HashObjectName("", 0, false), 0u);
    EXPECT_EQ(HashObjectName("", 0, true), 0x80000000u);
}

TEST_F(TreeTest, InsertsByOrderKeyWithExtremeKeys) {
    TreeNode parent{};
    Leaf(&parent, "a", 5);
    Leaf(&parent, "b", 10);
    Leaf(&parent, "c", 10);
    Leaf(&parent, "d", 20);
    Leaf(&parent, "e", 10);
    Leaf(&parent, "f", -1);
    // Children are in ascending key order. Equal keys keep insertion order, so "e" follows "c"
    // under key 10.
    EXPECT_EQ(ChildNames(&parent), (std::vector<std::string>{"f", "a", "b", "c", "e", "d"}));
    // Keys far apart would overflow a subtraction.
    Leaf(&parent, "max", INT64_MAX);
    Leaf(&parent, "min", INT64_MIN);
    // "max2" has a key equal to "max", so it goes after it.
    Leaf(&parent, "max2", INT64_MAX);
    EXPECT_EQ(ChildNames(&parent),
              (std::vector<std::string>{"min", "f", "a", "b", "c", "e", "d", "max", "max2"}));
    EXPECT_EQ(parent.childCount, 9u);
    // The tail's back link must point forward to the tail again.
    EXPECT_EQ(parent.lastChild->prevSibling->nextSibling, parent.lastChild);
    FreeChildren(&parent);
    EXPECT_EQ(parent.childCount, 0u);
}

TEST_F(TreeTest, UnlinkTwiceIsHarmlessAndNodeCanReturn) {
    TreeNode parent{};
    TreeNode* only = Leaf(&parent, "only", 1);
    // Unlinking an already unlinked node, or null, changes nothing.
    UnlinkTreeNode(only);
    UnlinkTreeNode(only);
    UnlinkTreeNode(nullptr);
    EXPECT_EQ(parent.childCount, 0u);
    EXPECT_EQ(parent.firstChild, nullptr);
    EXPECT_EQ(parent.lastChild, nullptr);
    Leaf(&parent, "a", 0);
    TreeNode* b = Leaf(&parent, "b", 2);
    // The unlinked node can be inserted again, and key 1 places it between keys 0 and 2.
    InsertChildOrdered(&parent, only, 1);
    EXPECT_EQ(ChildNames(&parent), (std::vector<std::string>{"a", "only", "b"}));
    UnlinkTreeNode(only);
    UnlinkTreeNode(only);
    EXPECT_EQ(ChildNames(&parent), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parent.childCount, 2u);
    EXPECT_EQ(b->prevSibling, parent.firstChild);
    // NthChild counts from 1, with 0 also giving the first child and an index past the end giving
    // null.
    EXPECT_EQ(NthChild(&parent, 0)->name, std::string("a"));
    EXPECT_EQ(NthChild(&parent, 1)->name, std::string("a"));
    EXPECT_EQ(NthChild(&parent, 2)->name, std::string("b"));
    EXPECT_EQ(NthChild(&parent, 3), nullptr);
    // The node was unlinked, so FreeChildren will not reach it and it is freed here.
    free(only->name);
    free(only);
    FreeChildren(&parent);
}

TEST_F(TreeTest, BuildsTheSystemTrees) {
    BuildSystemTrees();
    EXPECT_STREQ(g_threadBasePath, "");
    EXPECT_STREQ(g_soundBasePath, "S0");
    EXPECT_STREQ(g_menuBasePath, "M0");

    // A leaf lookup does not find the group "S0", and the reverse.
    EXPECT_NE(FindGroupChild(g_soundTreeRoot, "S0", 2), nullptr);
    // A LEAF lookup skips the group "S0", while ANY finds it.
    EXPECT_EQ(FindChildNode(g_soundTreeRoot, "S0", 2, NodeKind::LEAF), nullptr);
    EXPECT_NE(FindChildNode(g_soundTreeRoot, "S0", 2, NodeKind::ANY), nullptr);

    // Threads: the empty-named group first, then the leaf "SYSTEM", both key 100.
    ASSERT_EQ(g_threadTreeRoot->childCount, 2u);
    TreeNode* group = g_threadTreeRoot->firstChild;
    EXPECT_TRUE(group->isGroup);
    EXPECT_EQ(group->nameLength, 0u);
    EXPECT_EQ(group->nameHash, 0x80000000u);
    // Index 2 is the second child under the 1-based count.
    TreeNode* system = NthChild(g_threadTreeRoot, 2);
    ASSERT_EQ(system, FindChildNode(g_threadTreeRoot, "SYSTEM", 6, NodeKind::LEAF));
    auto* thread = static_cast<ScriptThread*>(system->payload);
    EXPECT_EQ(thread->isSystem, 1);
    EXPECT_EQ(thread->enabled1 & thread->enabled2, 1);
    // The root also carries a ScriptThread payload, with enabled1 cleared.
    EXPECT_EQ(static_cast<ScriptThread*>(g_threadTreeRoot->payload)->enabled1, 0);

    TreeNode* menu = FindGroupChild(g_menuTreeRoot, "M0", 2);
    ASSERT_NE(menu, nullptr);
    // The "M0" group's payload is a MenuItem named after it, with key 0.
    auto* item = static_cast<MenuItem*>(menu->payload);
    EXPECT_STREQ(item->text, "M0");
    EXPECT_EQ(item->visible, 1);
    EXPECT_EQ(item->enabled, 256);
    EXPECT_EQ(menu->orderKey, 0);
}

TEST_F(TreeTest, CreatesNodesThroughGroupPaths) {
    BuildSystemTrees();
    TreeNode* group = CreateNamedNode(g_soundTreeRoot, "S0/ui", true, 5);
    ASSERT_NE(group, nullptr);
    TreeNode* leaf = CreateNamedNode(g_soundTreeRoot, "S0/ui/button", false, 1);
    ASSERT_NE(leaf, nullptr);
    // ResolveGroupPath returns the group holding the last segment: "ui" here, and the root for a
    // single segment.
    EXPECT_EQ(ResolveGroupPath("S0/ui/button", g_soundTreeRoot), group);
    EXPECT_EQ(ResolveGroupPath("button", g_soundTreeRoot), g_soundTreeRoot);
    // A null name yields null and sets the quit flag.
    EXPECT_EQ(CreateNamedNode(g_soundTreeRoot, nullptr, false, 0), nullptr);
    EXPECT_TRUE(g_quitRequested.load());

    // A missing group segment is reported with the segment as its argument.
    ClearMessageBoxRecords();
    InitErrorReporting();
    std::string qze = MakeQzeImage({{ERR_PATH_GROUP_MISSING, "no group [%s]"}});
    ParseErrorTexts(reinterpret_cast<const uint8_t*>(qze.data()), qze.size());
    EXPECT_EQ(ResolveGroupPath("S0/missing/x", g_soundTreeRoot), nullptr);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    // The "%s" receives only the missing segment, not the whole path.
    EXPECT_EQ(g_recordedMessageBoxes[0].text, "no group [missing]");
}

}  // namespace
