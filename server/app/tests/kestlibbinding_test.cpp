// Binding the client library at run time: the folders looked in and their order (beside the
// program, ../lib, ../lib/<multiarch>), the SONAME file, never the current folder.
#include "server/app/kestlibbinding.h"
#include "platform/tests/test_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(KestlibBinding, SearchDirsAreBesideThenLibThenMultiarchOnlyAbsolute) {
    std::vector<std::string> installed = {"/opt/k/bin/", "/opt/k/bin/../lib/"};
#ifdef KESTRAN_MULTIARCH
    installed.push_back("/opt/k/bin/../lib/" KESTRAN_MULTIARCH "/");
#endif
    EXPECT_EQ(TKestlibBinding::SearchDirs("/opt/k/bin/"), installed);
    EXPECT_EQ(TKestlibBinding::SearchDirs("/opt/k/bin"), installed);
    for (const char* relative : {"", "./", "bin/", "../bin/"}) {
        EXPECT_TRUE(TKestlibBinding::SearchDirs(relative).empty()) << relative;
    }
}

// A tree laid out as installed: <root>/bin, <root>/lib, <root>/lib/<multiarch>. The library
// attaches its shared block when loaded: under names of this test only.
class BindingTree : public ::testing::Test {
protected:
    kx::testing::IsolatedNames names;

    void SetUp() override {
        char tmpl[] = "/tmp/kx-binding-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root / "bin");
        fs::create_directories(root / "lib");
        oldCwd = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(oldCwd);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Links the built library under its SONAME into `dir`.
    fs::path place(const fs::path& dir) {
        fs::create_directories(dir);
        const fs::path link = dir / TKestlibBinding::kLibraryFile;
        fs::create_symlink(KESTLIB32_FILE, link);
        return link;
    }
    std::string programDir() const { return (root / "bin").string() + "/"; }

    fs::path root;
    fs::path oldCwd;
};

TEST_F(BindingTree, FindsTheLibraryInTheFirstFolderThatHasIt) {
    TKestlibBinding b;
    EXPECT_FALSE(b.Load(programDir()));
    EXPECT_FALSE(b.Loaded());
    EXPECT_FALSE(b.Error().empty());

#ifdef KESTRAN_MULTIARCH
    place(root / "lib" / KESTRAN_MULTIARCH);
    ASSERT_TRUE(b.Load(programDir())) << b.Error();
    EXPECT_EQ(b.Path(), programDir() + "../lib/" KESTRAN_MULTIARCH "/" + b.kLibraryFile);
    EXPECT_TRUE(b.Entries().complete());
#endif
    place(root / "lib");
    ASSERT_TRUE(b.Load(programDir())) << b.Error();
    EXPECT_EQ(b.Path(), programDir() + "../lib/" + b.kLibraryFile);

    place(root / "bin");
    ASSERT_TRUE(b.Load(programDir())) << b.Error();
    EXPECT_EQ(b.Path(), programDir() + b.kLibraryFile);
    b.Unload();
    EXPECT_FALSE(b.Loaded());
}

TEST_F(BindingTree, NeverLooksInTheCurrentFolder) {
    place(root / "bin");
    fs::current_path(root / "bin");
    TKestlibBinding b;
    for (const char* relative : {"", "./"}) {
        EXPECT_FALSE(b.Load(relative)) << relative;
        EXPECT_FALSE(b.Loaded());
    }
}

}  // namespace
