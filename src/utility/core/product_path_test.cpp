#include "utility/core/product_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "utility/core/name_scope.h"

namespace utility {
namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        m_path = fs::temp_directory_path() /
                 ("kes_path_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }
    std::string str() const { return m_path.string(); }
    void touch(const std::string& rel) const {
        fs::create_directories((m_path / rel).parent_path());
        std::ofstream(m_path / rel) << "x";
    }

private:
    fs::path m_path;
};

TEST(DriveMap, ParsesSettingAndKeepsDefaultC) {
    DriveMap map = DriveMap::parse(" d = /media/cd ; E:=/mnt/e;bad;7=/x;=;F=");
    EXPECT_EQ(map.root('D'), "/media/cd");
    EXPECT_EQ(map.root('d'), "/media/cd");
    EXPECT_EQ(map.root('E'), "/mnt/e");
    EXPECT_EQ(map.root('C'), "/");
    EXPECT_FALSE(map.root('F'));
    EXPECT_FALSE(map.root('7'));
    EXPECT_EQ(DriveMap::parse("C=/srv/c").root('c'), "/srv/c");
}

TEST(ProductPath, ToNativeTakesBothSeparatorsDrivesAndHome) {
    DriveMap drives = DriveMap::parse("D=/media/cd/");
    struct Case {
        const char* product;
        const char* home;
        const char* native;  // nullptr: refused
    };
    const Case cases[] = {
        {"data files\\static", "", "data files/static"},
        {"user/PRTFLIO.DBF", "/home/k", "/home/k/user/PRTFLIO.DBF"},
        {"user\\PRTFLIO.DBF", "/home/k/", "/home/k/user/PRTFLIO.DBF"},
        {"D:\\static", "/home/k", "/media/cd/static"},
        {"d:static\\VY_CI.DBF", "", "/media/cd/static/VY_CI.DBF"},
        {"C:\\KESTRINE\\BACKUP", "/home/k", "/KESTRINE/BACKUP"},
        {"\\abs\\x", "/home/k", "/abs/x"},
        {"Q:\\static", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        engine::Result<std::string> native = toNativePath(c.product, drives, c.home);
        if (c.native == nullptr) {
            ASSERT_FALSE(native.ok());
            EXPECT_EQ(native.error().number, engine::err::kInvalidPath);
        } else {
            ASSERT_TRUE(native.ok());
            EXPECT_EQ(*native, c.native);
        }
    }
}

TEST(ProductPath, FindsFilesWithoutRegardToCase) {
    TempDir dir;
    dir.touch("Data Files/Static/vy_ci.dbf");
    dir.touch("user/PRTFLIO.DBF");
    dir.touch("user/prtflio.cdx");
    const std::string home = dir.str();

    EXPECT_EQ(findExisting(home + "/user/PRTFLIO.DBF"), home + "/user/PRTFLIO.DBF");
    EXPECT_EQ(findExisting(home + "/USER/prtflio.dbf"), home + "/user/PRTFLIO.DBF");
    EXPECT_EQ(findExisting(home + "/DATA FILES/STATIC/VY_CI.DBF"),
              home + "/Data Files/Static/vy_ci.dbf");
    EXPECT_FALSE(findExisting(home + "/user/VY_CI.DBF"));
    EXPECT_FALSE(findExisting(home + "/nothere/PRTFLIO.DBF"));

    engine::Result<std::string> r = resolvePath("data files\\static\\VY_CI.DBF", DriveMap(), home);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, home + "/Data Files/Static/vy_ci.dbf");
    // A file about to be written keeps the name as given.
    r = resolvePath("user\\NEW.IDX", DriveMap(), home);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, home + "/user/NEW.IDX");
}

TEST(ProductPath, CountsCaseInsensitiveMatches) {
    TempDir dir;
    dir.touch("a/T.DBF");
    dir.touch("a/t.dbf");
    dir.touch("a/U.dbf");
    EXPECT_EQ(countMatches(dir.str() + "/A/t.DBF"), 2);
    EXPECT_EQ(countMatches(dir.str() + "/a/u.DBF"), 1);
    EXPECT_EQ(countMatches(dir.str() + "/a/v.DBF"), 0);
    EXPECT_EQ(countMatches(dir.str() + "/b/t.DBF"), 0);
}

TEST(ProductPath, JoinsAndRefusesNamesThatLeaveTheirDirectory) {
    EXPECT_EQ(joinProductPath("user", "PRTFLIO.DBF"), "user\\PRTFLIO.DBF");
    EXPECT_EQ(joinProductPath("user\\", "PRTFLIO.DBF"), "user\\PRTFLIO.DBF");
    EXPECT_EQ(joinProductPath("", "PRTFLIO.DBF"), "PRTFLIO.DBF");

    for (const char* good : {"VY_CI", "PRTFLIO  ", "A.B"}) EXPECT_TRUE(isPlainName(good)) << good;
    for (const char* bad : {"", "   ", "..", "..\\ETC", "A/B", "A\\B", "C:X", "X..Y"}) {
        EXPECT_FALSE(isPlainName(bad)) << bad;
    }
}

class Props : public PropertySource {
public:
    std::optional<engine::Value> property(std::string_view name) const override {
        if (name == "cUserDataPath" || name == "CUSERDATAPATH")
            return engine::Value::character("user");
        return std::nullopt;
    }
};

TEST(NameScope, ResolvesOnlyPlainNamesAndProperties) {
    Props props;
    NameScope scope;
    scope.setObject("oAppType", &props);
    scope.setVariable("gcDir", engine::Value::character("somewhere"));

    EXPECT_EQ(scope.resolve("oAppType.cUserDataPath")->text, "user");
    EXPECT_EQ(scope.resolve(" OAPPTYPE.CUSERDATAPATH ")->text, "user");
    EXPECT_EQ(scope.resolve("gcdir")->text, "somewhere");
    for (const char* bad : {"oAppType.cNope", "nobody.cUserDataPath", "oAppType.cUserDataPath+'x'",
                            "oAppType.a.b", "gcDir()", "&gcDir", "", "oAppType."}) {
        EXPECT_FALSE(scope.resolve(bad)) << bad;
    }
}

}  // namespace
}  // namespace utility
