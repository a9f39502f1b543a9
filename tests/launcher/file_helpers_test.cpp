// Deleting, copying and emptying, and the marker probes, on real folders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/file_helpers.h"
#include "launcher/product_markers.h"
#include "test_folder.h"

TEST(DeleteDirectoryTree, WithoutDescent) {
    TestFolder root("tree-flat");
    const std::string work = root / "w";
    CreateDirectoryA(work.c_str(), nullptr);
    WriteText(work + "\\a.txt", "a");
    WriteText(work + "\\b.vpu", "b");
    EXPECT_EQ(DeleteDirectoryTree(work.c_str(), "*.*", false), 0u);
    EXPECT_FALSE(FileExists(work));

    // A subdirectory is handed to the file deletion, survives, and keeps its parent.
    CreateDirectoryA(work.c_str(), nullptr);
    CreateDirectoryA((work + "\\sub").c_str(), nullptr);
    WriteText(work + "\\a.txt", "a");
    EXPECT_EQ(DeleteDirectoryTree(work.c_str(), "*.*", false), static_cast<Status>(ERROR_DIR_NOT_EMPTY));
    EXPECT_TRUE(FileExists(work + "\\sub"));
    EXPECT_FALSE(FileExists(work + "\\a.txt"));
}

TEST(DeleteDirectoryTree, WithDescentAndNothingToMatch) {
    TestFolder root("tree-deep");
    const std::string work = root / "w";
    CreateDirectoryA(work.c_str(), nullptr);
    CreateDirectoryA((work + "\\a").c_str(), nullptr);
    CreateDirectoryA((work + "\\a\\b").c_str(), nullptr);
    WriteText(work + "\\a\\b\\f", "f");
    WriteText(work + "\\a\\g", "g");
    EXPECT_EQ(DeleteDirectoryTree(work.c_str(), "*", true), 0u);
    EXPECT_FALSE(FileExists(work));
    EXPECT_EQ(DeleteDirectoryTree((root / "missing").c_str(), "*", true), 0u);
    EXPECT_EQ(DeleteDirectoryTree("no-backslash", "*", true), 0u);
}

// A link to a folder, inside the tree or standing for the tree itself, is never followed: the
// folder it points at keeps its files.
TEST(DeleteDirectoryTree, LinksAreNeverFollowed) {
    TestFolder root("tree-links");
    const std::string target = root / "target";
    CreateDirectoryA(target.c_str(), nullptr);
    WriteText(target + "\\keep.txt", "keep");
    const std::string work = root / "w";
    CreateDirectoryA(work.c_str(), nullptr);
    // Wine may report a directory link made that does not lead anywhere; only a link that does
    // can show a fault.
    if (!CreateSymbolicLinkA((work + "\\link").c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) ||
        !FileExists(work + "\\link\\keep.txt")) {
        GTEST_SKIP() << "no working directory links here";
    }
    for (bool descend : {false, true}) {
        DeleteDirectoryTree((root / "link-top").c_str(), "*.*", descend);
        const std::string top = root / "link-top";
        ASSERT_TRUE(CreateSymbolicLinkA(top.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY));
        DeleteDirectoryTree(top.c_str(), "*.*", descend);
        EXPECT_TRUE(FileExists(target + "\\keep.txt")) << "through the top, descend " << descend;
        RemoveDirectoryA(top.c_str());
    }
    DeleteDirectoryTree(work.c_str(), "*", true);
    EXPECT_FALSE(FileExists(work));
    EXPECT_TRUE(FileExists(target + "\\keep.txt")) << "through a link inside";
}

namespace {
// Wine cannot make a directory it reports as a reparse point: these searches report every entry
// whose name starts with "link" as one, the way Windows reports a junction or a directory link.
void MarkLinks(WIN32_FIND_DATAA* data) {
    if (std::strncmp(data->cFileName, "link", 4) == 0) data->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
}

HANDLE WINAPI FindFirstMarkingLinks(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    const HANDLE search = FindFirstFileA(pattern, data);
    if (search != INVALID_HANDLE_VALUE) MarkLinks(data);
    return search;
}

BOOL WINAPI FindNextMarkingLinks(HANDLE search, LPWIN32_FIND_DATAA data) {
    if (!FindNextFileA(search, data)) return FALSE;
    MarkLinks(data);
    return TRUE;
}
}  // namespace

// A link reported by the search, inside the tree or standing for the tree itself, is not descended
// into: what lies behind it keeps its files. A link inside is removed as a link (an empty
// directory stands for one here), so the tree goes with it.
TEST(DeleteDirectoryTree, ReportedLinksAreNeverFollowed) {
    WorkDirectoryCalls calls = RealWorkDirectoryCalls();
    calls.findFirstFile = FindFirstMarkingLinks;
    calls.findNextFile = FindNextMarkingLinks;
    struct Case {
        const char* what;
        const char* tree;    // under the root
        const char* link;    // the directory the search reports as a link
        bool withFile;       // whether a file lies behind the link
        const char* pattern;
        bool descend;
        bool treeLeft;
    };
    const std::vector<Case> cases = {
        {"a link inside", "w", "w\\link", true, "*", true, true},
        {"a link inside, removed", "w", "w\\link", false, "*", true, false},
        {"the tree a link, without descent", "link-top", "link-top", true, "*.*", false, true},
        {"the tree a link, with descent", "link-top", "link-top", true, "*", true, true},
    };
    for (const Case& c : cases) {
        TestFolder root("tree-reported-links");
        CreateDirectoryA((root / c.tree).c_str(), nullptr);
        CreateDirectoryA((root / c.link).c_str(), nullptr);
        const std::string kept = root / c.link + "\\keep.txt";
        if (c.withFile) WriteText(kept, "keep");
        DeleteDirectoryTree((root / c.tree).c_str(), c.pattern, c.descend, calls);
        EXPECT_EQ(FileExists(kept), c.withFile) << c.what;
        EXPECT_EQ(FileExists(root / c.tree), c.treeLeft) << c.what;
    }
}

TEST(FileHelpers, CopyAndDeleteRetrying) {
    TestFolder root("retrying");
    WriteText(root / "source", "content");
    CopyFileRetrying((root / "source").c_str(), (root / "target").c_str());
    EXPECT_EQ(ReadText(root / "target"), "content");
    WriteText(root / "source", "newer");
    CopyFileRetrying((root / "source").c_str(), (root / "target").c_str());
    EXPECT_EQ(ReadText(root / "target"), "newer");
    DeleteFileRetrying((root / "target").c_str());
    EXPECT_FALSE(FileExists(root / "target"));
    // A missing file takes all ten attempts, each followed by its 200 ms pause, and is not reported.
    const DWORD started = GetTickCount();
    DeleteFileRetrying((root / "target").c_str());
    EXPECT_GE(GetTickCount() - started, 1900u);
}

TEST(ProductMarkers, Probes) {
    struct Case {
        std::vector<const char*> files;
        bool programPart;
        bool marker;
        std::string markerName;
    };
    const std::vector<Case> cases = {
        {{}, false, false, "untouched"},
        {{"part-prg.vpu"}, true, false, "untouched"},
        {{"part-prg1.vpu", "prod-dremo.vpu"}, true, true, "prod-dremo.vpu"},
        {{"prod-x.vpu", "part-dat.vpu"}, false, true, "prod-x.vpu"},
        {{"prod.vpu", "part-prg.txt"}, false, false, "untouched"},
    };
    int round = 0;
    for (const Case& c : cases) {
        TestFolder folder(("markers-" + std::to_string(round++)).c_str());
        for (const char* name : c.files) WriteText(folder / name, "m");
        char buffer[MAX_PATH] = "untouched";
        EXPECT_EQ(HasProgramPart(folder.path.c_str()), c.programPart);
        EXPECT_EQ(FindProductMarker(folder.path.c_str(), buffer, sizeof buffer), c.marker);
        EXPECT_EQ(std::string(buffer), c.markerName);
    }
}
