#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "updates/apt_source.h"

namespace vireo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char k_site[] = "https://vireo-ai.example.com/vireo";

struct SourcesCase {
    const char* name;
    const char* text;
    std::vector<std::string> uris;
};

class Deb822Sources : public ::testing::TestWithParam<SourcesCase> {};

TEST_P(Deb822Sources, ListTheEnabledBinaryAddresses) {
    EXPECT_EQ(deb822_source_uris(GetParam().text), GetParam().uris);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Deb822Sources,
    ::testing::Values(
        SourcesCase{"OurEntry",
                    "Types: deb\nURIs: https://vireo-ai.example.com/vireo/apt/\nSuites: stable\nComponents: main\n"
                    "Signed-By: /usr/share/keyrings/vireo-ai-archive-keyring.gpg\n",
                    {"https://vireo-ai.example.com/vireo/apt/"}},
        SourcesCase{"FieldNamesWithoutCaseAndSeveralAddresses",
                    "types: deb deb-src\nuris: http://a.example/debian\n  https://b.example/debian\n",
                    {"http://a.example/debian", "https://b.example/debian"}},
        SourcesCase{"EveryParagraph",
                    "# Debian\nTypes: deb\nURIs: http://deb.example/debian\n\n\nTypes: deb\nURIs: http://c.example/x\n",
                    {"http://deb.example/debian", "http://c.example/x"}},
        SourcesCase{
            "DisabledParagraph", "Enabled: no\nTypes: deb\nURIs: https://vireo-ai.example.com/vireo/apt/\n", {}},
        SourcesCase{"SourceOnlyParagraph", "Types: deb-src\nURIs: https://vireo-ai.example.com/vireo/apt/\n", {}},
        SourcesCase{"CommentedOutAddress", "Types: deb\n#URIs: https://vireo-ai.example.com/vireo/apt/\n", {}},
        SourcesCase{"CarriageReturns", "Types: deb\r\nURIs: http://d.example/x\r\n", {"http://d.example/x"}}),
    [](const auto& info) { return std::string(info.param.name); });

class OneLineSources : public ::testing::TestWithParam<SourcesCase> {};

TEST_P(OneLineSources, ListTheDebLines) {
    EXPECT_EQ(one_line_source_uris(GetParam().text), GetParam().uris);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneLineSources,
    ::testing::Values(
        SourcesCase{"PlainLine",
                    "deb https://vireo-ai.example.com/vireo/apt/ stable main\n",
                    {"https://vireo-ai.example.com/vireo/apt/"}},
        SourcesCase{
            "OptionsWithSpaces",
            "deb [arch=amd64 signed-by=/usr/share/keyrings/v.gpg] https://vireo-ai.example.com/vireo/apt stable "
            "main\n",
            {"https://vireo-ai.example.com/vireo/apt"}},
        SourcesCase{"OptionsInOneWord", "deb\t[trusted=no]\thttp://e.example/x stable main", {"http://e.example/x"}},
        SourcesCase{"CommentsAndSourceLines",
                    "# deb https://vireo-ai.example.com/vireo/apt stable main\n"
                    "deb-src https://vireo-ai.example.com/vireo/apt stable main\n"
                    "deb http://f.example/x stable main # https://vireo-ai.example.com/vireo/apt\n",
                    {"http://f.example/x"}},
        SourcesCase{"UnclosedOptions", "deb [arch=amd64 stable main\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReleaseSiteAddress, IsTheSiteOrBelowIt) {
    for (const char* uri : {"https://vireo-ai.example.com/vireo/apt/", "https://vireo-ai.example.com/vireo/apt",
                            "https://vireo-ai.example.com/vireo", " https://vireo-ai.example.com/vireo/ "})
        EXPECT_TRUE(names_release_site(uri, k_site)) << uri;
    for (const char* uri : {"https://vireo-ai.example.com/vireo-other/apt", "https://vireo-ai.example.com/",
                            "http://vireo-ai.example.com/vireo/apt", "https://vireo-ai.example.com.evil/vireo/apt",
                            "https://mirror.example/https://vireo-ai.example.com/vireo/apt", ""})
        EXPECT_FALSE(names_release_site(uri, k_site)) << uri;
    EXPECT_FALSE(names_release_site("https://x.example/apt", ""));
    EXPECT_FALSE(names_release_site("https://x.example/apt", "/"));
}

class SourcesFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vireo-sources-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }

    fs::path dir;
};

TEST_F(SourcesFolder, FindsOurEntryInEitherFormat) {
    write("debian.sources", "Types: deb\nURIs: http://deb.example/debian\nSuites: bookworm\nComponents: main\n");
    EXPECT_FALSE(installed_from_release_repository(dir, k_site));
    write("vireo-ai.list",
          "deb [signed-by=/usr/share/keyrings/v.gpg] https://vireo-ai.example.com/vireo/apt/ stable main\n");
    EXPECT_TRUE(installed_from_release_repository(dir, k_site));
    fs::remove(dir / "vireo-ai.list");
    write("vireo-ai.sources", "Types: deb\nURIs: https://vireo-ai.example.com/vireo/apt/\nSuites: stable\n");
    EXPECT_TRUE(installed_from_release_repository(dir, k_site));
}

TEST_F(SourcesFolder, IgnoresWhatAptIgnores) {
    // Left behind by dpkg or an editor, or in the wrong format for its name: apt reads none of them.
    write("vireo-ai.sources.dpkg-old", "Types: deb\nURIs: https://vireo-ai.example.com/vireo/apt/\n");
    write("vireo-ai.list.save", "deb https://vireo-ai.example.com/vireo/apt/ stable main\n");
    write("vireo-ai.sources", "deb https://vireo-ai.example.com/vireo/apt/ stable main\n");
    write("disabled.sources", "Enabled: no\nTypes: deb\nURIs: https://vireo-ai.example.com/vireo/apt/\n");
    fs::create_directory(dir / "nested.list");
    EXPECT_FALSE(installed_from_release_repository(dir, k_site));
}

TEST_F(SourcesFolder, MissingFolderOrUnsetSiteIsNoEntry) {
    write("vireo-ai.sources", "Types: deb\nURIs: https://vireo-ai.example.com/vireo/apt/\n");
    EXPECT_FALSE(installed_from_release_repository(dir / "missing", k_site));
    EXPECT_FALSE(installed_from_release_repository(dir, ""));
}

TEST(AptSourcesDir, IsTheSystemsUnlessTheEnvironmentNamesAnother) {
    const char* before = std::getenv("VIREO_APT_SOURCES_DIR");
    std::string kept = before ? before : "";
    unsetenv("VIREO_APT_SOURCES_DIR");
    EXPECT_EQ(apt_sources_dir(), fs::path("/etc/apt/sources.list.d"));
    setenv("VIREO_APT_SOURCES_DIR", "/tmp/vireo-test-sources", 1);
    EXPECT_EQ(apt_sources_dir(), fs::path("/tmp/vireo-test-sources"));
    if (before)
        setenv("VIREO_APT_SOURCES_DIR", kept.c_str(), 1);
    else
        unsetenv("VIREO_APT_SOURCES_DIR");
}

}  // namespace
}  // namespace vireo
