// The program undoes an update that was cut short as soon as it starts: a
// program folder left half updated (a data file replaced, its old version
// only in the work folder) is whole again after the next start, whatever that
// start was asked to do, and the player is told once. A release installed
// from the Updates tab starts with "Restart now" and comes up.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <string>

#include "online/update_journal.h"
#include "test_server.h"
#include "tests/online/update_kit.h"
#include "tests/program/program_kit.h"

namespace {

TEST(ProgramUpdate, StartUpUndoesACutInstallationAndTellsOnce) {
    program_folder f;
    ASSERT_TRUE(write_text(f.at("data.txt"), "new data\n"));
    update_places p = update_places_of(f.prog);
    for (const std::string &folder : {p.work, p.unpacked, p.root, p.backup})
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
    ASSERT_TRUE(write_text(p.fresh, "the new program"));
    ASSERT_TRUE(write_text(p.backup + "data.txt", "old data\n"));
    update_journal j;
    j.version = "1.3.0";
    j.program = "brenn";
    j.digest = update_sha256_hex("the new program", 15);
    j.files = {"data.txt"};
    ASSERT_EQ(update_journal_write(p, j), 1);

    const std::string told =
        "update: Version 1.3.0 was not installed: the installation was cut short, and the previous version was put "
        "back.\n";
    program_run first, second;
    EXPECT_EQ(run_to_end(first, f, {"--help"}, nullptr, PATIENCE_S), 0);
    EXPECT_EQ(first.err(), told);
    EXPECT_EQ(first.out().rfind("usage: brenn", 0), 0u);
    EXPECT_EQ(read_text(f.at("data.txt")), "old data\n");
    struct stat st;
    EXPECT_NE(lstat(p.work.c_str(), &st), 0);
    EXPECT_EQ(run_to_end(second, f, {"--help"}, nullptr, PATIENCE_S), 0);
    EXPECT_EQ(second.err(), "");
}

TEST(ProgramUpdate, StartUpReadsTheFirstJournalFormatAndKnowsADamagedOne) {
    // The new program starts after a cut between the swap and the clean-up
    // of an installation whose journal has the first format: it finishes the
    // clean-up. A damaged journal leaves the work folder as it is, and the
    // player is told once where the old files are.
    struct row {
        const char *name;
        std::string journal;
        const char *told;  // WORK for the work folder
        bool finished;
    };
    std::string first;
    for (const char *field : {"halvreth-update-journal-1", "1.3.0", "brenn", "1", "1", "data.txt"})
        first += std::string(field) + '\0';
    const row rows[] = {
        {"first format, after the swap", first, "update: You have the newest version (1.3.0).\n", true},
        {"first format, cut in half", first.substr(0, first.size() / 2),
         "update: An earlier update was cut short and could not be undone, because its journal is damaged; the "
         "previous version's files are kept in WORK.\n",
         false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        program_folder f;
        ASSERT_TRUE(write_text(f.at("data.txt"), "new data\n"));
        ASSERT_TRUE(write_text(f.at("brenn.old"), "the old program"));
        update_places p = update_places_of(f.prog);
        for (const std::string &folder : {p.work, p.backup}) ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
        ASSERT_TRUE(write_text(p.backup + "data.txt", "an older data file\n"));
        ASSERT_TRUE(write_text(p.stash, "an older program"));
        ASSERT_TRUE(write_text(p.mark, ""));
        ASSERT_TRUE(write_text(p.commit, ""));
        ASSERT_TRUE(write_text(p.journal, r.journal));
        std::string told = r.told;
        if (told.find("WORK") != std::string::npos) told.replace(told.find("WORK"), 4, p.work);
        program_run once, twice;
        EXPECT_EQ(run_to_end(once, f, {"--help"}, nullptr, 30), 0);
        EXPECT_EQ(once.err(), told);
        EXPECT_EQ(run_to_end(twice, f, {"--help"}, nullptr, 30), 0);
        EXPECT_EQ(twice.err(), "");
        EXPECT_EQ(read_text(f.at("data.txt")), "new data\n");
        EXPECT_EQ(read_text(f.at("brenn.old")), "the old program");
        struct stat st;
        EXPECT_EQ(lstat(p.work.c_str(), &st) == 0, !r.finished);
        if (!r.finished) {
            EXPECT_EQ(read_text(p.backup + "data.txt"), "an older data file\n");
            EXPECT_EQ(read_text(p.stash), "an older program");
        }
    }
}

// The process running the program file at `path`, other than `not_pid`; -1 when none.
pid_t running(const std::string &path, pid_t not_pid) {
    DIR *d = opendir("/proc");
    pid_t found = -1;
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        pid_t pid = atoi(e->d_name);
        char link[4096];
        ssize_t n = pid > 0 ? readlink(("/proc/" + std::string(e->d_name) + "/exe").c_str(), link, sizeof link) : -1;
        std::string stat = pid > 0 ? read_text("/proc/" + std::string(e->d_name) + "/stat") : "";
        bool zombie = stat.find(") Z ") != std::string::npos;
        if (n > 0 && std::string(link, (size_t)n) == path && pid != not_pid && !zombie) found = pid;
    }
    if (d) closedir(d);
    return found;
}

// True once the process has ended (gone, or not yet reaped).
bool ended(pid_t pid) {
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
}

size_t times_in(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The player installs a newer release from the Updates tab and chooses
// "Restart now": the new program starts while the old one ends and comes up.
TEST(ProgramUpdate, TheProgramRestartedAfterAnUpdateComesUp) {
    test_server server;
    ASSERT_TRUE(server.start(true));
    program_folder f;
    // The new release's program is this one (it reports its version as before).
    std::string zip = make_zip({{"brenn/", "", AE_IFDIR, 0755}, {"brenn/brenn", read_text(f.at("brenn")), AE_IFREG, 0755}});
    test_reply latest, package;
    latest.body = release_json(
        "v1.3.0", {{"brenn-linux-x86_64.zip", server.origin() + "/files/pkg.zip", sha256_text(zip), (long long)zip.size()}});
    server.route("/repos/" HALVRETH_RELEASE_REPO "/releases/latest", latest);
    package.body = zip;
    server.route("/files/pkg.zip", package);

    x_server x;
    program_run run;
    run.start(f, {"cart.nes", "--play"}, &x,
              {"HALVRETH_TEST_RELEASE_API=" + server.origin(), std::string("HALVRETH_TEST_CA=") + test_ca_file()});
    ASSERT_TRUE(run.wait_for_output("pacing: ", PATIENCE_S)) << run.err();
    ASSERT_TRUE(focus_window(x));
    // The menu, the Updates tab (left to the tabs, down seven), its button.
    xdotool(x, "key Escape Left Down Down Down Down Down Down Down Right");
    // The button checks, then installs, then restarts: pressed until the
    // program ends.
    poll_until(3 * PATIENCE_S, [&] {
        if (ended(run.pid)) return true;
        xdotool(x, "key Return");
        pause_for(1.0);
        return false;
    });
    ASSERT_TRUE(ended(run.pid)) << run.out() << run.err() << server.requests().size();
    ASSERT_TRUE(run.wait(PATIENCE_S));
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(read_text(f.at("brenn.old")) == read_text(f.at("brenn")));

    // The new program, started with the same arguments, comes up and plays.
    bool up = poll_until(PATIENCE_S, [&] { return times_in(run.out(), "pacing: ") == 2; });
    pid_t restarted = running(f.at("brenn"), run.pid);
    ASSERT_GT(restarted, 0);
    EXPECT_TRUE(up) << run.out() << run.err();
    EXPECT_EQ(run.err().find("Another copy of the program"), std::string::npos) << run.err();
    kill(restarted, SIGTERM);
    EXPECT_TRUE(poll_until(PATIENCE_S, [&] { return running(f.at("brenn"), run.pid) != restarted; }));
}

}  // namespace
