// Run-time faults: a missing engine library or entry point ends the method with a failed call,
// no message and no change to the caller's texts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "native_driver.h"
#include "reportcontainer/standin/standin.h"

namespace reportcontainer::scenario {
namespace {

namespace fs = std::filesystem;

class EngineFaults : public ::testing::Test {
protected:
    void SetUp() override {
        standin_reset();
        std::string pattern = (fs::temp_directory_path() / "plindor-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_loader = std::make_unique<PosixLibraryLoader>(m_dir.string());
        m_engine = std::make_unique<EngineLink>(*m_loader, m_lock);
        m_driver = std::make_unique<NativeDriver>(*m_engine);
        m_driver->start(Printers{});
    }
    void TearDown() override {
        m_driver.reset();
        m_engine.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // Puts the stand-in library `from` into the directory under the name `as`.
    void install(const char* from, const char* as) {
        fs::copy_file(fs::path(containerLibraryDirectory()) / from, m_dir / as,
                      fs::copy_options::overwrite_existing);
    }
    CrystalReportsContainer& object() { return m_driver->object(); }

    fs::path m_dir;
    std::unique_ptr<PosixLibraryLoader> m_loader;
    PosixLock m_lock;
    std::unique_ptr<EngineLink> m_engine;
    std::unique_ptr<NativeDriver> m_driver;
};

TEST_F(EngineFaults, MissingLibraryFailsTheCallAndIsLoadedOnceItExists) {
    std::u16string report = u"C:\\r.rpt";
    std::u16string orientation = u"Portrait";
    const Result16 r = object().StartPrintJob(report, orientation);
    EXPECT_EQ(r.fault, Fault::LibraryNotFound);
    EXPECT_EQ(faultDescription(r), u"File not found: crpe32.dll");
    EXPECT_EQ(object().nPrintJob(), 0);
    EXPECT_EQ(object().lNoPrinter(), 0);
    EXPECT_EQ(report, u"C:\\r.rpt");
    EXPECT_EQ(m_driver->takeMessages().size(), 0u);

    install("crpe32.so", "crpe32.so");
    const Result16 again = object().OpenEngine();
    EXPECT_TRUE(again.ok());
    EXPECT_EQ(again.value, 1);

    // The wrapper is still missing: the fault names it.
    std::int16_t number = 1;
    std::u16string name = u"N";
    std::u16string value = u"v";
    const Result16 wrapper = object().SetParameterField(number, name, value);
    EXPECT_EQ(faultDescription(wrapper), u"File not found: crwrap32.dll");
}

TEST_F(EngineFaults, MissingEntryPointFailsTheCall) {
    install("crwrap32.so", "crpe32.so");  // a library without the PE entry points
    install("crwrap32.so", "crwrap32.so");
    const Result16 open = object().OpenEngine();
    EXPECT_EQ(open.fault, Fault::EntryPointNotFound);
    EXPECT_EQ(faultDescription(open), u"Can't find DLL entry point PEOpenEngine in crpe32.dll");
    EXPECT_EQ(faultDescription(object().CloseEngine()),
              u"Can't find DLL entry point PECloseEngine in crpe32.dll");

    // The wrapper's entry point works, but reporting its failure needs crpe32: the fault in
    // PrintError ends SetParameterField as well, after the caller's texts came back.
    std::int16_t number = 1;
    std::u16string name = u"N\u00e9";
    std::u16string value = u"\u03a9";
    EXPECT_TRUE(object().SetParameterField(number, name, value).ok());
    EXPECT_EQ(value, u"?");
    standin_set_answer("crPESetNthParameterField", 0);
    EXPECT_EQ(faultDescription(object().SetParameterField(number, name, value)),
              u"Can't find DLL entry point PEGetErrorCode in crpe32.dll");
    EXPECT_EQ(m_driver->takeMessages().size(), 0u);
}

TEST_F(EngineFaults, OverflowComesBeforeAnyLibraryIsLoaded) {
    std::int16_t number = -32768;
    std::u16string name = u"N";
    std::u16string value = u"v";
    const Result16 r = object().SetParameterField(number, name, value);
    EXPECT_EQ(r.fault, Fault::Overflow);
    EXPECT_EQ(faultDescription(r), u"Overflow");
    EXPECT_EQ(number, -32768);
}

}  // namespace
}  // namespace reportcontainer::scenario
