/*
 * Tests the one-time write grants of SaveFileService. Most tests call save first. The fake
 * desktop's dialog returns dialog_answer, and the path that comes back may then be used once by
 * write_text_file or print_pdf. Each test checks the reply and what is left on disk in its own
 * temporary folder. FakeDesktop records the dialogs it showed and the files it printed, and
 * print_error makes its print step fail. A failed write or print must leave no temporary file
 * beside the target, and a symlink at the target must not be followed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "fake_desktop.h"
#include "services/services.h"

namespace fs = std::filesystem;
using namespace stillwren;
using stillwren::testing::Captured;
using stillwren::testing::FakeDesktop;

namespace {

// desktop is declared before service because service is built from it, and members are initialized
// in declaration order.
struct SaveFileTest : ::testing::Test {
  fs::path dir;
  FakeDesktop desktop;
  SaveFileService service{desktop};
  void SetUp() override {
    // The folder is named after the running test so tests never share files. Removing it first
    // clears anything left by an interrupted earlier run.
    dir = fs::temp_directory_path() /
          ("stillwren-save-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Dereferencing c.reply assumes the service has replied before save returns.
  Reply save(Json args) {
    Captured c;
    service.save(args, c.fn());
    return *c.reply;
  }
  Reply write(const fs::path& path, const std::string& contents) {
    Captured c;
    service.write_text_file(Json{{"path", path.string()}, {"contents", contents}}, c.fn());
    return *c.reply;
  }
  static std::string read(const fs::path& p) {
    // Binary mode keeps the leading byte-order mark and each \r\n pair exactly as written, so the
    // comparison sees every byte.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

}  // namespace

TEST_F(SaveFileTest, WritesUtf8OnlyToThePathTheDialogJustReturnedOnce) {
  const fs::path chosen = dir / "stillwren-wpisy.csv";
  // The fake dialog hands this back as the user's choice.
  desktop.dialog_answer = chosen.string();
  Reply r = save(Json{
      {"options",
       {{"defaultPath", "stillwren-wpisy.csv"}, {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}}}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, chosen.string());
  ASSERT_EQ(desktop.dialogs.size(), 1u);
  EXPECT_EQ(desktop.dialogs[0].default_name, "stillwren-wpisy.csv");
  ASSERT_EQ(desktop.dialogs[0].filters.size(), 1u);
  EXPECT_EQ(desktop.dialogs[0].filters[0].extensions, std::vector<std::string>{"csv"});

  // A path the dialog never returned is refused, and no file appears there.
  EXPECT_FALSE(write(dir / "elsewhere.csv", "x").ok);
  EXPECT_FALSE(fs::exists(dir / "elsewhere.csv"));

  // The byte-order mark, the ; separators and the \r\n line ends all have to survive unchanged, so
  // any rewriting of bytes would show in the comparison.
  const std::string csv =
      "\xEF\xBB\xBF"
      "dzień;nastrój\r\n2025-03-04;\"zażółć gęślą\"\r\n";
  desktop.dialog_answer = chosen.string();
  // A fresh grant is taken before the real write; options may be left out entirely.
  ASSERT_TRUE(save(Json::object()).ok);
  Reply w = write(chosen, csv);
  ASSERT_TRUE(w.ok) << w.error.message;
  EXPECT_EQ(read(chosen), csv);

  // The grant is spent: a second write needs a second choice.
  EXPECT_FALSE(write(chosen, "nadpisane").ok);
  EXPECT_EQ(read(chosen), csv);
}

TEST_F(SaveFileTest, CancelGivesNullAndGrantsNothing) {
  desktop.dialog_answer = std::nullopt;
  Reply r = save(Json::object());
  ASSERT_TRUE(r.ok);
  // A cancel is still a successful reply, with a null value in place of a path.
  EXPECT_TRUE(r.value.is_null());
  EXPECT_FALSE(write(dir / "x.csv", "x").ok);
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(SaveFileTest, ACancelledDialogTakesBackAnEarlierUnusedChoice) {
  const fs::path chosen = dir / "wybrany.csv";
  desktop.dialog_answer = chosen.string();
  ASSERT_TRUE(save(Json::object()).ok);
  // The user opens the dialog again and cancels it: the first choice is no longer theirs to write.
  desktop.dialog_answer = std::nullopt;
  Reply cancelled = save(Json::object());
  ASSERT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());

  // The first dialog's path is refused because the later cancel took its grant back.
  EXPECT_FALSE(write(chosen, "dane").ok);
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(SaveFileTest, TheDefaultNameCannotChooseAFolder) {
  desktop.dialog_answer = std::nullopt;
  ASSERT_TRUE(save(Json{{"options", {{"defaultPath", "/etc/cron.d/zadanie.csv"}}}}).ok);
  // Only the last path component reaches the dialog, so the options cannot pick the folder the
  // dialog starts in.
  EXPECT_EQ(desktop.dialogs.back().default_name, "zadanie.csv");
}

TEST_F(SaveFileTest, AFailedWriteReportsAndLeavesNothing) {
  // The parent folder does not exist, so the write fails even though the grant succeeded.
  const fs::path chosen = dir / "missing-folder" / "a.csv";
  desktop.dialog_answer = chosen.string();
  ASSERT_TRUE(save(Json::object()).ok);
  Reply w = write(chosen, "dane");
  EXPECT_FALSE(w.ok);
  EXPECT_FALSE(w.error.message.empty());
  EXPECT_FALSE(fs::exists(chosen));
  // No temporary file is left in the existing folder either.
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(SaveFileTest, BadArgumentsAreRefused) {
  // The options are a number, then filters given as text, then a filter without extensions, then
  // an extension that is not text. Each must be refused before any dialog opens.
  for (const Json& args : {Json{{"options", 3}}, Json{{"options", {{"filters", "csv"}}}},
                           Json{{"options", {{"filters", {{{"name", "CSV"}}}}}}},
                           Json{{"options", {{"filters", {{{"name", "CSV"}, {"extensions", {1}}}}}}}}}) {
    Reply r = save(args);
    EXPECT_FALSE(r.ok) << args.dump();
  }
  EXPECT_TRUE(desktop.dialogs.empty());
  Captured c;
  // A numeric path and a missing contents field are refused too. c is reused, and each call
  // overwrites its reply.
  service.write_text_file(Json{{"path", 3}, {"contents", "x"}}, c.fn());
  EXPECT_FALSE(c.reply->ok);
  service.write_text_file(Json{{"path", "/tmp/x"}}, c.fn());
  EXPECT_FALSE(c.reply->ok);
}

TEST_F(SaveFileTest, PlantedLinksAreNeverFollowed) {
  const fs::path chosen = dir / "eksport.csv";
  const fs::path victim = dir / "victim.txt";
  { std::ofstream(victim) << "untouched"; }
  // At the temporary name an older build used, and at the chosen path itself.
  fs::create_symlink(victim, dir / "eksport.csv.stillwren-part");
  // Both links point at victim, so a write that followed either one would change victim's text.
  fs::create_symlink(victim, chosen);

  desktop.dialog_answer = chosen.string();
  ASSERT_TRUE(save(Json::object()).ok);
  Reply w = write(chosen, "dzień;nastrój\r\n");
  ASSERT_TRUE(w.ok) << w.error.message;

  EXPECT_EQ(read(victim), "untouched");
  // chosen was replaced by a regular file rather than written through the link.
  EXPECT_FALSE(fs::is_symlink(chosen));
  EXPECT_EQ(read(chosen), "dzień;nastrój\r\n");
  // Nothing else is left in the folder.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  // The link at the .stillwren-part name still exists, so the write's temporary file used some
  // other name and is gone.
  EXPECT_EQ(names, (std::set<std::string>{"eksport.csv", "eksport.csv.stillwren-part", "victim.txt"}));
}

TEST_F(SaveFileTest, AFailedRenameLeavesNoTemporaryFile) {
  // A folder where the file should go: everything but the rename succeeds.
  const fs::path chosen = dir / "folder.csv";
  // A directory already sits at the chosen path, so the final rename onto it fails.
  fs::create_directory(chosen);
  desktop.dialog_answer = chosen.string();
  ASSERT_TRUE(save(Json::object()).ok);
  Reply w = write(chosen, "dane");
  EXPECT_FALSE(w.ok);
  EXPECT_NE(w.error.message.find("cannot write the file"), std::string::npos) << w.error.message;
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  // Neither a temporary file beside the directory nor anything inside it remains.
  EXPECT_EQ(names, std::set<std::string>{"folder.csv"});
  EXPECT_TRUE(fs::is_empty(chosen));
}

namespace {

// Adds print and folder-listing helpers over the same folder, dialog and service.
struct PrintPdfTest : SaveFileTest {
  Reply print(const fs::path& path) {
    Captured c;
    service.print_pdf(Json{{"path", path.string()}}, c.fn());
    return *c.reply;
  }
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) found.insert(entry.path().filename().string());
    return found;
  }
};

}  // namespace

TEST_F(PrintPdfTest, PrintsBesideTheGrantedPathOnceThenRenamesOverIt) {
  const fs::path chosen = dir / "raport.pdf";
  std::ofstream(chosen) << "an older report";
  desktop.dialog_answer = chosen.string();
  ASSERT_TRUE(save(Json::object()).ok);

  // A path other than the granted one is refused.
  EXPECT_FALSE(print(dir / "inny.pdf").ok);
  Reply r = print(chosen);
  ASSERT_TRUE(r.ok) << r.error.message;
  ASSERT_EQ(desktop.printed.size(), 1u);
  // Printed to a fresh hidden file in the same folder, never straight over the old one.
  EXPECT_EQ(fs::path(desktop.printed[0]).parent_path(), dir);
  EXPECT_NE(fs::path(desktop.printed[0]), chosen);
  EXPECT_EQ(read(chosen), "%PDF-1.5 stand-in");
  // Only the target remains, so the printed file was renamed onto it.
  EXPECT_EQ(names(), std::set<std::string>{"raport.pdf"});

  // The grant is used up.
  Reply again = print(chosen);
  EXPECT_FALSE(again.ok);
  // The first print spent the grant. The second print is refused with path_not_granted, and the
  // printed count staying at one shows this happens before printing.
  EXPECT_EQ(again.error.code, Code::path_not_granted);
  EXPECT_EQ(desktop.printed.size(), 1u);
}

TEST_F(PrintPdfTest, AFailedPrintLeavesTheOldFileAndNothingBesideIt) {
  const fs::path chosen = dir / "raport.pdf";
  std::ofstream(chosen) << "an older report";
  desktop.dialog_answer = chosen.string();
  desktop.print_error = "printing failed: no printer";
  ASSERT_TRUE(save(Json::object()).ok);
  Reply r = print(chosen);
  EXPECT_FALSE(r.ok);
  // A failed print is reported as write_failed, and the older report and the folder stay as they
  // were.
  EXPECT_EQ(r.error.code, Code::write_failed);
  EXPECT_EQ(read(chosen), "an older report");
  EXPECT_EQ(names(), std::set<std::string>{"raport.pdf"});
}

TEST_F(PrintPdfTest, RefusesArgumentsWithoutAPathText) {
  // An empty object, a numeric path and a null path each lack a text path.
  for (const Json& args : {Json::object(), Json{{"path", 3}}, Json{{"path", nullptr}}}) {
    Captured c;
    service.print_pdf(args, c.fn());
    // The reply must already have arrived when print_pdf returns.
    ASSERT_TRUE(c.reply);
    EXPECT_FALSE(c.reply->ok);
    EXPECT_EQ(c.reply->error.code, Code::bad_arguments);
  }
  EXPECT_TRUE(desktop.printed.empty());
}
