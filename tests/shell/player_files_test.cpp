// Nothing the player keeps is lost: the battery file, the slots, the settings
// and a file named for a listing, under the faults of the real world (files
// that cannot be read, folders that cannot be written, a full disk, long
// names, symbolic links, named pipes, a writer killed halfway, read-only
// files, a strict umask). One row a case, each in a data folder of its own:
// what the player is told on screen and on standard error, and the player's
// files byte for byte, by kind and by mode afterwards.
#include "tests/shell/shell_kit.h"

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <utime.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "app/selftest.h"
#include "app/startup.h"
#include "platform/plat_file.h"
#include "platform/plat_lock.h"
#include "tests/kit/file_rights.h"

namespace {

namespace fs = std::filesystem;

const std::string long_name_251(251, 'n'); // "~" in a row's texts
const std::string long_name_248(248, 'l');

// A row's texts name files by "@" for the row's data folder (with its "/")
// and "~" for the 251-byte ROM name.
std::string expand(const char *text, const std::string &data) {
    std::string out;
    for (const char *p = text; *p; p++) {
        if (*p == '@')
            out += data;
        else if (*p == '~')
            out += long_name_251;
        else
            out += *p;
    }
    return out;
}

void put(const std::string &path, const std::string &text) { ASSERT_TRUE(write_text(path, text)) << path; }

void copy_cart(const std::string &to) { ASSERT_EQ(run_command("cp '" HALVRETH_CART_ROM "' '" + to + "'"), 0); }

void load(const std::string &d, const std::string &name = "cart") {
    ASSERT_EQ(load_rom_file((d + name + ".nes").c_str()), 1) << rom.status;
}

void play(const std::string &d, const std::string &name = "cart") {
    load(d, name);
    start_game();
    for (int i = 0; i < 20; i++) nes_run_frame();
}

std::vector<unsigned char> bytes(const std::string &path) {
    std::vector<unsigned char> b;
    read_file(path, b);
    return b;
}

bool same_as_battery_ram(const std::string &path) {
    std::vector<unsigned char> b = bytes(path);
    return b.size() == sizeof cart.wram && memcmp(b.data(), cart.wram, sizeof cart.wram) == 0;
}

// What a file is: its kind, and its bytes or its link's text.
struct file_state {
    bool exists = false;
    mode_t kind = 0;
    std::string content;
    bool operator==(const file_state &o) const {
        return exists == o.exists && kind == o.kind && content == o.content;
    }
};

file_state state_of(const std::string &path) {
    file_state s;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.kind = st.st_mode & S_IFMT;
    if (S_ISREG(st.st_mode)) {
        s.content = read_text(path);
    } else if (S_ISLNK(st.st_mode)) {
        char link[4096];
        ssize_t n = readlink(path.c_str(), link, sizeof link);
        s.content.assign(link, n > 0 ? (size_t)n : 0);
    }
    return s;
}

// The writer's temporary files anywhere under the folder: ".brenn-", eight
// hexadecimal digits, "-" and six characters.
std::vector<std::string> temporaries(const std::string &folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename();
        if (name.size() == 22 && name.rfind(".brenn-", 0) == 0 && name[15] == '-' &&
            name.find_first_not_of("0123456789abcdef", 7) == 15)
            found.push_back(it->path());
    }
    return found;
}

// Stands in for a program killed between its temporary file and the rename:
// a child process writes the battery file and ends there.
pid_t held_writer = -1;
int held_signal = -1;

void write_battery_in_child(void (*hook)(const char *, const char *)) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    held_signal = fds[1];
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        plat_set_rename_hook(hook);
        cart.wram[0] ^= 0xFF;
        battery_check(1);
        _exit(1);
    }
    close(fds[1]);
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1); // the child is at its rename
    close(fds[0]);
    held_writer = pid;
}

void killed_at_rename(const char *, const char *) {
    if (write(held_signal, "k", 1) != 1) _exit(2);
    _exit(0);
}

void waiting_at_rename(const char *, const char *) {
    if (write(held_signal, "w", 1) != 1) _exit(2);
    for (;;) pause();
}

void end_held_writer() {
    if (held_writer <= 0) return;
    kill(held_writer, SIGKILL);
    int st;
    waitpid(held_writer, &st, 0);
    held_writer = -1;
}

std::string rom_tab_text() { return menu.rom[ROM_STATUS].text; }

// The files in the screenshots folder, by their full paths.
std::vector<std::string> screenshots(const std::string &d) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(d + "screenshots", ec)) found.push_back(e.path());
    return found;
}

// A screenshot's name carries the local time, "_YYYYMMDD_HHMMSS": "_#" in a
// row's texts.
std::string without_time_stamps(const std::string &text) {
    static const std::regex stamp("_[0-9]{8}_[0-9]{6}");
    return std::regex_replace(text, stamp, "_#");
}

// Permission bits and kind of a file (not through a link); 0 when nothing is there.
mode_t mode_of(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The writer's fault seam: the settings file is on a full disk.
int settings_disk_full(const char *target) {
    size_t n = strlen(target);
    return n >= 10 && strcmp(target + n - 10, "/brenn.ini") == 0 ? ENOSPC : 0;
}

// ... and so is the slot 2 file.
int slot_disk_full(const char *target) {
    size_t n = strlen(target);
    return n >= 12 && strcmp(target + n - 12, "/cart.state2") == 0 ? ENOSPC : 0;
}

ui_result activate(int id) { return (ui_result)id << 32 | UI_ACTIVATED; }

struct row {
    const char *fault;
    void (*setup)(const std::string &d); // the player's files and the program's state before
    void (*act)(const std::string &d);
    const char *osd;                      // the on-screen message afterwards ("" none)
    const char *status;                   // the menu's status line: "=" the same as osd, null not looked at
    const char *err;                      // standard error during the act
    std::vector<std::string> kept;        // files (in the data folder) that stay as they were
    void (*after)(const std::string &d);  // further checks, or null
};

void wrong_size_many_backups(const std::string &d) {
    ASSERT_EQ(mkdir((d + "saves").c_str(), 0755), 0);
    put(d + "saves/cart.sav", "CART short");
    put(d + "saves/cart.sav.bak", "backup 1");
    for (int n = 2; n <= 12; n++) put(d + "saves/cart.sav.bak" + std::to_string(n), "backup " + std::to_string(n));
}

void kept_as_bak13(const std::string &d) {
    EXPECT_EQ(read_text(d + "saves/cart.sav.bak13"), "CART short");
    EXPECT_TRUE(same_as_battery_ram(d + "saves/cart.sav")); // written afresh
}

const char *const NO_ROM_STATUS = "No valid ROM loaded - open the ROM tab to choose your cartridge dump";

// Runs what() with no file allowed past 4 KB, as on a full disk.
template <class F> void on_a_full_disk(F what) {
    struct rlimit was;
    getrlimit(RLIMIT_FSIZE, &was);
    struct rlimit small = {4096, was.rlim_max};
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    what();
    setrlimit(RLIMIT_FSIZE, &was);
}

// The umask rows: an older slot 2 of mode 0640 is there; under the umask the
// program writes its settings, the battery, slot 1, a screenshot and slot 2.
void older_slot_of_mode_0640(const std::string &d) {
    ASSERT_EQ(mkdir((d + "saves").c_str(), 0755), 0);
    put(d + "saves/cart.state2", "an older slot");
    ASSERT_EQ(chmod((d + "saves/cart.state2").c_str(), 0640), 0);
}

template <mode_t MASK> void play_and_save_under_umask(const std::string &d) {
    mode_t was = umask(MASK);
    EXPECT_EQ(config_write(), 1);
    play(d);
    battery_check(1);
    config.state_slot = 1;
    state_save();
    loop_screenshot();
    config.state_slot = 2;
    state_save();
    umask(was);
}

// New files are 0666 and new folders 0777 less the umask; slot 2 keeps its mode.
template <mode_t MASK> void modes_under_umask(const std::string &d) {
    const mode_t file = S_IFREG | (0666 & ~MASK), folder = S_IFDIR | (0777 & ~MASK);
    EXPECT_EQ(mode_of(d + "brenn.ini"), file);
    EXPECT_EQ(mode_of(d + "saves/cart.sav"), file);
    EXPECT_EQ(mode_of(d + "saves/cart.state1"), file);
    EXPECT_EQ(mode_of(d + "saves/cart.state2"), S_IFREG | 0640u);
    EXPECT_EQ(bytes(d + "saves/cart.state2").size(), nes_state_size());
    EXPECT_EQ(mode_of(d + "screenshots"), folder);
    std::vector<std::string> shots = screenshots(d);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(mode_of(shots[0]), file);
}

const row rows[] = {
    // 1. The launcher's Save state row before the game has started.
    {"save state in the launcher",
     [](const std::string &d) {
         load(d); // the launcher: the game not started
         put(d + "saves/cart.state1", "the player's slot 1");
     },
     [](const std::string &) { menu_action(activate(ID_SAVE)); },
     "Start the game before saving a state", "=", "", {"saves/cart.state1"}, nullptr},

    // 2. A battery file of the wrong size with every older backup name taken.
    {"wrong size, many backups", wrong_size_many_backups,
     [](const std::string &d) {
         load(d);
         battery_check(1);
     },
     "The battery file had the wrong size (10 bytes); kept it as @saves/cart.sav.bak13", "=",
     "The battery file had the wrong size (10 bytes); kept it as @saves/cart.sav.bak13\n",
     {"saves/cart.sav.bak", "saves/cart.sav.bak2", "saves/cart.sav.bak9", "saves/cart.sav.bak12"},
     kept_as_bak13},

    // 2. ... on FAT or exFAT through FUSE, with no no-replace rename and no
    // hard links.
    {"wrong size, many backups, FUSE", wrong_size_many_backups,
     [](const std::string &d) {
         plat_file_test_fuse(1);
         load(d);
         battery_check(1);
         plat_file_test_fuse(0);
     },
     "The battery file had the wrong size (10 bytes); kept it as @saves/cart.sav.bak13", "=",
     "The battery file had the wrong size (10 bytes); kept it as @saves/cart.sav.bak13\n",
     {"saves/cart.sav.bak", "saves/cart.sav.bak2", "saves/cart.sav.bak9", "saves/cart.sav.bak12"},
     kept_as_bak13},

    // 2. ... and one that cannot be kept aside at all (no backup name fits).
    {"wrong size, no backup possible",
     [](const std::string &d) {
         copy_cart(d + long_name_251 + ".nes");
         ASSERT_EQ(mkdir((d + "saves").c_str(), 0755), 0);
         put(d + "saves/" + long_name_251 + ".sav", "short");
     },
     [](const std::string &d) {
         play(d, long_name_251);
         cart.wram[0] ^= 1;
         battery_check(1);
         menu_action(activate(ID_END_GAME));
     },
     "Battery saves are off for this run: could not keep aside the battery file of the wrong size (5 bytes) "
     "@saves/~.sav",
     "=",
     "Battery saves are off for this run: could not keep aside the battery file of the wrong size (5 bytes) "
     "@saves/~.sav\n",
     {"saves/" + long_name_251 + ".sav"}, nullptr},

    // 3. A battery file of the right size that cannot be read.
    {"unreadable battery file",
     [](const std::string &d) {
         ASSERT_EQ(mkdir((d + "saves").c_str(), 0755), 0);
         put(d + "saves/cart.sav", std::string(8192, 'Z'));
         ASSERT_EQ(chmod((d + "saves/cart.sav").c_str(), 0), 0);
     },
     [](const std::string &d) {
         file_rights_by_bits bits;
         play(d);
         cart.wram[0] ^= 1;
         battery_check(0);
         battery_check(1);
     },
     "Battery saves are off for this run: cannot read @saves/cart.sav", "=",
     "Battery saves are off for this run: cannot read @saves/cart.sav\n", {"saves/cart.sav"},
     [](const std::string &) { EXPECT_NE(rom.wram_snapshot[0x100], 'Z'); }}, // not loaded

    {"battery file that is a named pipe",
     [](const std::string &d) {
         ASSERT_EQ(mkdir((d + "saves").c_str(), 0755), 0);
         ASSERT_EQ(mkfifo((d + "saves/cart.sav").c_str(), 0644), 0);
     },
     [](const std::string &d) {
         play(d);
         battery_check(1);
     },
     "Battery saves are off for this run: cannot read @saves/cart.sav", "=",
     "Battery saves are off for this run: cannot read @saves/cart.sav\n", {"saves/cart.sav"}, nullptr},

    // 4. Battery writes that fail: a read-only saves folder, a full disk.
    {"read-only saves folder",
     [](const std::string &d) {
         play(d);
         battery_check(1);
         ASSERT_EQ(chmod((d + "saves").c_str(), 0555), 0);
     },
     [](const std::string &) {
         file_rights_by_bits bits;
         cart.wram[0] ^= 1;
         battery_check(0);
         battery_check(0); // said once on screen, every time on standard error
         open_menu();
     },
     "Battery saves are failing (Permission denied): could not write @saves/cart.sav", "=",
     "could not write @saves/cart.sav: Permission denied\ncould not write @saves/cart.sav: Permission denied\n",
     {"saves/cart.sav"},
     [](const std::string &d) {
         ASSERT_EQ(chmod((d + "saves").c_str(), 0755), 0);
         battery_check(0);
         EXPECT_STREQ(osd_text, "Battery saves work again");
         EXPECT_STREQ(menu.ui.status, rom.status);
         EXPECT_TRUE(same_as_battery_ram(d + "saves/cart.sav"));
     }},

    {"full disk",
     [](const std::string &d) {
         play(d);
         battery_check(1);
     },
     [](const std::string &) {
         on_a_full_disk([] {
             cart.wram[0] ^= 1;
             battery_check(0);
         });
     },
     "Battery saves are failing (File too large): could not write @saves/cart.sav", "=",
     "could not write @saves/cart.sav: File too large\n", {"saves/cart.sav"}, nullptr},

    // 5. ROM names so long that a temporary name built on them would not fit.
    {"long names",
     [](const std::string &d) {
         copy_cart(d + long_name_251 + ".nes");
         copy_cart(d + long_name_248 + ".nes");
     },
     [](const std::string &d) {
         play(d, long_name_251);
         battery_check(1);
         EXPECT_TRUE(same_as_battery_ram(d + "saves/" + long_name_251 + ".sav"));
         play(d, long_name_248);
         config.state_slot = 1;
         state_save();
     },
     "State saved to slot 1", nullptr, "", {},
     [](const std::string &d) {
         EXPECT_EQ(bytes(d + "saves/" + long_name_248 + ".state1").size(), nes_state_size());
     }},

    // 6. Files that are symbolic links into another folder.
    {"symbolic links",
     [](const std::string &d) {
         ASSERT_EQ(mkdir((d + "synced").c_str(), 0755), 0);
         ASSERT_EQ(mkdir((d + "saves").c_str(), 0755), 0);
         put(d + "synced/cart.sav", std::string(8192, 'o'));
         put(d + "synced/cart.state1", "old slot");
         put(d + "synced/brenn.ini", "volume=40\n");
         ASSERT_EQ(symlink("../synced/cart.sav", (d + "saves/cart.sav").c_str()), 0);
         ASSERT_EQ(symlink((d + "synced/cart.state1").c_str(), (d + "saves/cart.state1").c_str()), 0);
         ASSERT_EQ(symlink("../synced/new.state2", (d + "saves/cart.state2").c_str()), 0); // not there yet
         ASSERT_EQ(symlink("synced/brenn.ini", (d + "brenn.ini").c_str()), 0);
     },
     [](const std::string &d) {
         config_start_up();
         EXPECT_EQ(config.volume, 40);
         play(d);
         EXPECT_EQ(rom.wram_snapshot[0], 'o'); // read through the link
         cart.wram[0] = 'N';
         battery_check(1);
         config.state_slot = 1;
         state_save();
         config.state_slot = 2;
         state_save();
         EXPECT_EQ(config_write(), 1);
     },
     "State saved to slot 2", nullptr, "",
     {"saves/cart.sav", "saves/cart.state1", "saves/cart.state2", "brenn.ini"},
     [](const std::string &d) {
         EXPECT_TRUE(same_as_battery_ram(d + "synced/cart.sav"));
         EXPECT_EQ(bytes(d + "synced/cart.state1").size(), nes_state_size());
         EXPECT_EQ(bytes(d + "synced/new.state2").size(), nes_state_size());
         std::string ini = read_text(d + "synced/brenn.ini");
         EXPECT_NE(ini.find("\nvolume=40"), std::string::npos);
         EXPECT_NE(ini.find("\nstate_slot=2"), std::string::npos);
     }},

    // 7. A settings file that exists but cannot be read.
    {"unreadable settings",
     [](const std::string &d) {
         put(d + "brenn.ini", "a=K\nvolume=40\n");
         ASSERT_EQ(chmod((d + "brenn.ini").c_str(), 0), 0);
     },
     [](const std::string &d) {
         file_rights_by_bits bits;
         EXPECT_EQ(config_start_up(), 0);
         load(d); // a new ROM path to remember
         EXPECT_EQ(config_write(), 0);
     },
     "Settings are not saved in this run: cannot read @brenn.ini", "=",
     "Settings are not saved in this run: cannot read @brenn.ini\n", {"brenn.ini"},
     [](const std::string &d) {
         select_slot(3); // also later in the run, and with every right to write
         EXPECT_EQ(config_write(), 0);
         EXPECT_EQ(read_text(d + "brenn.ini"), "a=K\nvolume=40\n");
     }},

    // 8. A file named for a listing that is no earlier listing.
    {"listing over a dump",
     [](const std::string &d) {
         std::string dump(512 * 1024, 0);
         for (size_t i = 0; i < dump.size(); i++) dump[i] = (char)(i * 31 + 7);
         put(d + "dump.nes", dump);
         put(d + "modes.txt", "display 0 (Panel): desktop 800x600 @ 60 Hz\n  800x600 @ 60\n");
     },
     [](const std::string &d) {
         EXPECT_EQ(list_modes((d + "dump.nes").c_str()), 1);
         EXPECT_EQ(list_controllers((d + "modes.txt").c_str()), 1); // another kind's listing
     },
     "", nullptr,
     "--list-modes: @dump.nes is there and is not an earlier listing; it was left as it is\n"
     "--list-controllers: @modes.txt is there and is not an earlier listing; it was left as it is\n",
     {"dump.nes", "modes.txt"}, nullptr},

    {"earlier listings replaced",
     [](const std::string &d) {
         put(d + "pads.txt", "2 input device(s)\n  0: Old pad  [no mapping, generic joystick fallback]\n");
         put(d + "modes.txt", "display 0 (Old panel): desktop 800x600 @ 60 Hz\n  800x600 @ 60 75\n");
         put(d + "empty.txt", "");
     },
     [](const std::string &d) {
         EXPECT_EQ(list_controllers((d + "pads.txt").c_str()), 0);
         EXPECT_EQ(list_modes((d + "modes.txt").c_str()), 0);
         EXPECT_EQ(list_modes((d + "new.txt").c_str()), 0);
         EXPECT_EQ(list_controllers((d + "empty.txt").c_str()), 1); // never an empty device listing
     },
     "", nullptr, "--list-controllers: @empty.txt is there and is not an earlier listing; it was left as it is\n",
     {"empty.txt"},
     [](const std::string &d) {
         EXPECT_EQ(read_text(d + "pads.txt"), "0 input device(s)\n");
         std::string modes = read_text(d + "modes.txt");
         EXPECT_EQ(modes, read_text(d + "new.txt"));
         ASSERT_NE(modes.find('\n'), std::string::npos) << modes;
         EXPECT_TRUE(list_modes_first_line(modes.substr(0, modes.find('\n')).c_str())) << modes;
         EXPECT_EQ(modes.find("Old panel"), std::string::npos);
     }},

    // 9. Named pipes wherever the program reads.
    {"named pipe as the ROM",
     [](const std::string &d) { ASSERT_EQ(mkfifo((d + "pipe.nes").c_str(), 0644), 0); },
     [](const std::string &d) { EXPECT_EQ(load_rom_file((d + "pipe.nes").c_str()), 0); }, "", NO_ROM_STATUS, "",
     {"pipe.nes"}, [](const std::string &) { EXPECT_NE(rom_tab_text().find("File not found"), std::string::npos); }},

    {"named pipe dropped on the window",
     [](const std::string &d) { ASSERT_EQ(mkfifo((d + "pipe.nes").c_str(), 0644), 0); },
     [](const std::string &d) { loop_drop_file((d + "pipe.nes").c_str()); }, "", NO_ROM_STATUS, "", {"pipe.nes"},
     [](const std::string &) {
         EXPECT_NE(rom_tab_text().find("File not found"), std::string::npos);
         EXPECT_EQ(menu.ui.tab, TAB_ROM);
     }},

    {"named pipes in the ROM search",
     [](const std::string &d) {
         ASSERT_EQ(mkfifo((d + "a.nes").c_str(), 0644), 0); // listed before cart.nes
         ASSERT_EQ(mkfifo((d + "rom.cfg").c_str(), 0644), 0);
     },
     [](const std::string &d) {
         char path[CONFIG_ROM_SIZE];
         EXPECT_EQ(config_read_rom_cfg(d.c_str(), path, sizeof path), 0);
         EXPECT_EQ(find_rom_nearby(), 1);
         EXPECT_STREQ(rom.name, "cart");
     },
     "", nullptr, "", {"a.nes", "rom.cfg"}, nullptr},

    {"named pipe as the starting state",
     [](const std::string &d) {
         ASSERT_EQ(mkfifo((d + "pipe.state").c_str(), 0644), 0);
         load(d);
     },
     [](const std::string &d) {
         EXPECT_EQ(selftest_game_shot((d + "shot.png").c_str(), 1, (d + "pipe.state").c_str()), 1);
     },
     "", nullptr, "game-shot: cannot load the state @pipe.state\n", {"pipe.state"},
     [](const std::string &d) { EXPECT_FALSE(file_exists(d + "shot.png")); }},

    {"named pipe as the settings",
     [](const std::string &d) { ASSERT_EQ(mkfifo((d + "brenn.ini").c_str(), 0644), 0); },
     [](const std::string &d) {
         EXPECT_EQ(config_start_up(), 0);
         load(d);
         EXPECT_EQ(config_write(), 0);
     },
     "Settings are not saved in this run: cannot read @brenn.ini", "=",
     "Settings are not saved in this run: cannot read @brenn.ini\n", {"brenn.ini"}, nullptr},

    // 10. What a slot that cannot be used says.
    {"slot taken by a folder",
     [](const std::string &d) {
         play(d);
         ASSERT_EQ(mkdir((d + "saves/cart.state4").c_str(), 0755), 0);
         config.state_slot = 4;
         open_menu();
     },
     [](const std::string &) { menu_action(activate(ID_LOAD)); },
     "Slot 4 cannot be read: @saves/cart.state4", "=", "Slot 4 cannot be read: @saves/cart.state4\n",
     {"saves/cart.state4"}, [](const std::string &) { EXPECT_EQ(shell.state, SHELL_MENU); }},

    {"unreadable slot",
     [](const std::string &d) {
         play(d);
         config.state_slot = 6;
         state_save();
         ASSERT_EQ(chmod((d + "saves/cart.state6").c_str(), 0), 0);
     },
     [](const std::string &) {
         file_rights_by_bits bits;
         EXPECT_EQ(state_load(), 0);
     },
     "Slot 6 cannot be read: @saves/cart.state6", nullptr, "Slot 6 cannot be read: @saves/cart.state6\n",
     {"saves/cart.state6"}, nullptr},

    {"cut slot",
     [](const std::string &d) {
         play(d);
         config.state_slot = 5;
         state_save();
         ASSERT_EQ(truncate((d + "saves/cart.state5").c_str(), 10000), 0);
     },
     [](const std::string &) { EXPECT_EQ(state_load(), 0); },
     "Slot 5: the save state file is damaged (it ends early): @saves/cart.state5", nullptr,
     "Slot 5: the save state file is damaged (it ends early): @saves/cart.state5\n", {"saves/cart.state5"},
     nullptr},

    {"empty slot file",
     [](const std::string &d) {
         play(d);
         put(d + "saves/cart.state7", "");
         config.state_slot = 7;
     },
     [](const std::string &) { EXPECT_EQ(state_load(), 0); },
     "Slot 7: the save state file is damaged (it ends early): @saves/cart.state7", nullptr,
     "Slot 7: the save state file is damaged (it ends early): @saves/cart.state7\n", {"saves/cart.state7"},
     nullptr},

    {"slot taken by a folder, chosen",
     [](const std::string &d) {
         play(d);
         ASSERT_EQ(mkdir((d + "saves/cart.state4").c_str(), 0755), 0);
     },
     [](const std::string &) { select_slot(4); }, "Save state slot 4 (cannot be read)", nullptr, "",
     {"saves/cart.state4"},
     [](const std::string &) {
         EXPECT_STREQ(menu.play[PLAY_SLOT_STATUS].text, "Slot 4 cannot be read.   In game F6 / F7 change the slot.");
     }},

    // 12. Settings writes that fail, and work again.
    {"settings on a full disk",
     [](const std::string &d) {
         play(d); // the ROM's path is remembered in a first file
         ASSERT_TRUE(file_exists(d + "brenn.ini"));
         plat_set_write_fault(settings_disk_full);
     },
     [](const std::string &) {
         select_slot(2);               // F7 in game
         EXPECT_EQ(config_write(), 0); // said again on standard error only
     },
     "Settings could not be saved (No space left on device): @brenn.ini", nullptr,
     "could not write @brenn.ini: No space left on device\ncould not write @brenn.ini: No space left on device\n",
     {"brenn.ini"},
     [](const std::string &d) {
         open_menu(); // the status line says so while it lasts
         EXPECT_EQ(std::string(menu.ui.status), expand("Settings could not be saved (No space left on device): @brenn.ini", d));
         plat_set_write_fault(nullptr);
         testing::internal::CaptureStderr();
         config.state_slot = 5;
         menu_action((ui_result)ID_SLOT << 32 | UI_CHANGED); // the menu's slot row
         EXPECT_EQ(testing::internal::GetCapturedStderr(), expand("Settings are saved again: @brenn.ini\n", d));
         EXPECT_STREQ(osd_text, "Settings are saved again");
         EXPECT_STREQ(menu.ui.status, "Settings are saved again");
         EXPECT_NE(read_text(d + "brenn.ini").find("\nstate_slot=5"), std::string::npos);
         plat_set_write_fault(settings_disk_full); // failing again in the menu: its status line
         config.volume = 30;
         testing::internal::CaptureStderr();
         menu_action((ui_result)ID_VOLUME << 32 | UI_CHANGED);
         testing::internal::GetCapturedStderr();
         EXPECT_EQ(std::string(menu.ui.status), expand("Settings could not be saved (No space left on device): @brenn.ini", d));
         plat_set_write_fault(nullptr);
     }},

    // 13. A battery file of the wrong size behind a symbolic link.
    {"wrong size behind a link",
     [](const std::string &d) {
         ASSERT_EQ(mkdir((d + "synced").c_str(), 0755), 0);
         ASSERT_EQ(mkdir((d + "saves").c_str(), 0755), 0);
         put(d + "synced/cart.sav", "CART short");
         ASSERT_EQ(symlink("../synced/cart.sav", (d + "saves/cart.sav").c_str()), 0);
     },
     [](const std::string &d) {
         load(d);
         battery_check(1);
     },
     "The battery file had the wrong size (10 bytes); kept it as @synced/cart.sav.bak", "=",
     "The battery file had the wrong size (10 bytes); kept it as @synced/cart.sav.bak\n", {"saves/cart.sav"},
     [](const std::string &d) {
         EXPECT_EQ(read_text(d + "synced/cart.sav.bak"), "CART short");
         EXPECT_TRUE(same_as_battery_ram(d + "synced/cart.sav")); // written through the link
         EXPECT_FALSE(file_exists(d + "saves/cart.sav.bak"));
     }},

    // 14. Files the player made read-only, in folders that may be written.
    {"read-only battery file",
     [](const std::string &d) {
         play(d);
         battery_check(1);
         ASSERT_EQ(chmod((d + "saves/cart.sav").c_str(), 0444), 0);
     },
     [](const std::string &) {
         file_rights_by_bits bits;
         cart.wram[0] ^= 1;
         battery_check(0);
     },
     "Battery saves are failing (Permission denied): could not write @saves/cart.sav", "=",
     "could not write @saves/cart.sav: Permission denied\n", {"saves/cart.sav"},
     [](const std::string &d) { EXPECT_EQ(mode_of(d + "saves/cart.sav"), S_IFREG | 0444u); }},

    {"read-only slot",
     [](const std::string &d) {
         play(d);
         config.state_slot = 3;
         state_save();
         ASSERT_EQ(chmod((d + "saves/cart.state3").c_str(), 0444), 0);
         for (int i = 0; i < 5; i++) nes_run_frame();
     },
     [](const std::string &) {
         file_rights_by_bits bits;
         state_save();
     },
     "Slot 3 could not be saved (Permission denied): @saves/cart.state3", nullptr,
     "could not write @saves/cart.state3: Permission denied\n", {"saves/cart.state3"},
     [](const std::string &d) { EXPECT_EQ(mode_of(d + "saves/cart.state3"), S_IFREG | 0444u); }},

    {"slot on a full disk",
     [](const std::string &d) {
         play(d);
         config.state_slot = 2;
         state_save();
         for (int i = 0; i < 5; i++) nes_run_frame();
         plat_set_write_fault(slot_disk_full);
         open_menu();
     },
     [](const std::string &) { menu_action(activate(ID_SAVE)); }, // the menu's Save row: its status line too
     "Slot 2 could not be saved (No space left on device): @saves/cart.state2", "=",
     "could not write @saves/cart.state2: No space left on device\n", {"saves/cart.state2"}, nullptr},

    {"read-only settings",
     [](const std::string &d) {
         EXPECT_EQ(config_write(), 1);
         ASSERT_EQ(chmod((d + "brenn.ini").c_str(), 0444), 0);
     },
     [](const std::string &) {
         file_rights_by_bits bits;
         config.volume = 20;
         EXPECT_EQ(config_write(), 0);
     },
     "Settings could not be saved (Permission denied): @brenn.ini", nullptr,
     "could not write @brenn.ini: Permission denied\n", {"brenn.ini"},
     [](const std::string &d) { EXPECT_EQ(mode_of(d + "brenn.ini"), S_IFREG | 0444u); }},

    // 15. New files and folders under the player's umask; a file that is there
    // keeps its mode. 077 keeps them private; 002, where 0666 and 0644 less
    // the umask differ, shares them with a group.
    {"umask 077", older_slot_of_mode_0640, play_and_save_under_umask<077>, "State saved to slot 2", nullptr, "", {},
     modes_under_umask<077>},
    {"umask 002", older_slot_of_mode_0640, play_and_save_under_umask<002>, "State saved to slot 2", nullptr, "", {},
     modes_under_umask<002>},

    // 17. Screenshots that cannot be written: said on screen and on standard
    // error with the reason; one that works is said on standard output only.
    {"screenshot into a read-only data folder",
     [](const std::string &d) {
         play(d);
         ASSERT_EQ(chmod(d.c_str(), 0555), 0);
     },
     [](const std::string &) {
         file_rights_by_bits bits;
         loop_screenshot(); // F12
     },
     "Screenshot could not be saved (Permission denied): @screenshots/cart_#.png", nullptr,
     "could not write @screenshots/cart_#.png: Permission denied\n", {},
     [](const std::string &d) {
         ASSERT_EQ(chmod(d.c_str(), 0755), 0);
         EXPECT_FALSE(file_exists(d + "screenshots"));
     }},

    {"screenshot on a full disk",
     [](const std::string &d) { play(d); },
     [](const std::string &) {
         on_a_full_disk(loop_screenshot);
     },
     "Screenshot could not be saved (File too large): @screenshots/cart_#.png", nullptr,
     "could not write @screenshots/cart_#.png: File too large\n", {},
     [](const std::string &d) {
         EXPECT_EQ(screenshots(d), std::vector<std::string>{});
         // Room again: the next one is written, and the screen stays as it was.
         osd_text[0] = 0;
         testing::internal::CaptureStdout();
         loop_screenshot();
         std::string out = testing::internal::GetCapturedStdout();
         EXPECT_STREQ(osd_text, "");
         std::vector<std::string> shots = screenshots(d);
         ASSERT_EQ(shots.size(), 1u);
         EXPECT_EQ(out, "screenshot: " + shots[0] + "\n");
     }},

    // 16. A listing that cannot be written where it was named.
    {"listing into a missing or read-only folder",
     [](const std::string &d) { ASSERT_EQ(mkdir((d + "locked").c_str(), 0555), 0); },
     [](const std::string &d) {
         file_rights_by_bits bits;
         testing::internal::CaptureStdout();
         EXPECT_EQ(list_modes((d + "nosuchdir/modes.txt").c_str()), 0);
         EXPECT_EQ(list_controllers((d + "locked/pads.txt").c_str()), 0);
         std::string out = testing::internal::GetCapturedStdout();
         EXPECT_TRUE(list_modes_first_line(out.substr(0, out.find('\n')).c_str())) << out;
         EXPECT_NE(out.find("\n0 input device(s)\n"), std::string::npos) << out;
     },
     "", nullptr,
     "--list-modes: could not write @nosuchdir/modes.txt (No such file or directory); the listing follows on "
     "standard output\n"
     "--list-controllers: could not write @locked/pads.txt (Permission denied); the listing follows on standard "
     "output\n",
     {},
     [](const std::string &d) {
         EXPECT_FALSE(file_exists(d + "nosuchdir"));
         EXPECT_EQ(rmdir((d + "locked").c_str()), 0); // still empty
     }},

    // 11. Temporary files of a writer that was killed before its rename.
    {"stale temporary file",
     [](const std::string &d) {
         play(d);
         battery_check(1);
         write_battery_in_child(killed_at_rename);
         end_held_writer();
         ASSERT_EQ(temporaries(d).size(), 1u);
         put(d + "saves/cart.sav.tmp-Ab12Cd", "an older version's file");
         put(d + "saves/.brenn-notes", "the player's own");
     },
     [](const std::string &) {
         cart.wram[0] ^= 0x55;
         battery_check(1);
     },
     "", nullptr, "", {"saves/cart.sav.tmp-Ab12Cd", "saves/.brenn-notes"},
     [](const std::string &d) { EXPECT_TRUE(same_as_battery_ram(d + "saves/cart.sav")); }},

    {"temporary file of a live writer",
     [](const std::string &d) {
         play(d);
         battery_check(1);
         write_battery_in_child(waiting_at_rename);
     },
     [](const std::string &) {
         cart.wram[0] ^= 0x55;
         battery_check(1);
     },
     "", nullptr, "", {},
     [](const std::string &d) {
         EXPECT_TRUE(same_as_battery_ram(d + "saves/cart.sav"));
         EXPECT_EQ(temporaries(d).size(), 1u); // still at work: its file stays
         end_held_writer();
         battery_check(1);
     }},
};

// Runs each row in a data folder of its own, as the Shell fixture has set up
// the program.
template <size_t N>
void run_rows(const row (&table)[N]) {
    alarm(300); // a read that blocks fails the test instead of holding it
    for (const row &r : table) {
        SCOPED_TRACE(r.fault);
        scratch_dir place;
        std::string d = place.path + "/";
        copy_cart(d + "cart.nes");
        snprintf(shell.base_dir, sizeof shell.base_dir, "%s", d.c_str());
        snprintf(shell.data_dir, sizeof shell.data_dir, "%s", d.c_str());
        ASSERT_TRUE(config_fresh(shell.data_dir)); // no file: the settings may be written
        rom = rom_record{};
        data_lock_notice[0] = 0;
        shell.game_started = 0;
        shell.state = SHELL_MENU;
        build_menu();
        r.setup(d);
        if (testing::Test::HasFatalFailure()) break;
        std::map<std::string, file_state> before;
        for (const std::string &k : r.kept) before[k] = state_of(d + k);
        osd_text[0] = 0;

        testing::internal::CaptureStderr();
        r.act(d);
        std::string err = testing::internal::GetCapturedStderr();

        std::string want_osd = expand(r.osd, d).substr(0, OSD_TEXT_SIZE - 1);
        EXPECT_EQ(without_time_stamps(osd_text), want_osd);
        if (r.status) {
            EXPECT_EQ(without_time_stamps(menu.ui.status),
                      strcmp(r.status, "=") == 0 ? want_osd : expand(r.status, d));
        }
        EXPECT_EQ(without_time_stamps(err), expand(r.err, d));
        for (const std::string &k : r.kept) {
            EXPECT_TRUE(before[k].exists) << k;
            EXPECT_TRUE(state_of(d + k) == before[k]) << k;
        }
        if (r.after) r.after(d);
        EXPECT_EQ(temporaries(d), std::vector<std::string>{});
        end_held_writer();
        plat_set_write_fault(nullptr);
        chmod((d + "saves").c_str(), 0755);
    }
    alarm(0);
}

TEST_F(Shell, PlayerFilesSurviveRealWorldFaults) { run_rows(rows); }

// A file that is refused while a game is played, and two copies of the
// program on one data folder.
std::vector<uint8_t> machine_before;
int other_copy = -1; // the lock of the data folder as another copy holds it

void let_other_copy_go() {
    plat_unlock_dir(other_copy);
    other_copy = -1;
}

// The data folder's lock as this copy holds it, found among the open files:
// its descriptor is not passed to the programs this one starts.
bool lock_held_close_on_exec(const std::string &d) {
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) != fs::path(d + DATA_LOCK_NAME)) continue;
        int fd = atoi(e.path().filename().c_str());
        return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
    }
    return false;
}

// A copy of the cartridge with one byte of its program changed: an iNES file
// that is not the supported dump.
void put_changed_cart(const std::string &d) {
    std::vector<unsigned char> changed = bytes(d + "cart.nes");
    changed[16 + 100] ^= 0xFF;
    put(d + "changed.nes", std::string(changed.begin(), changed.end()));
}

const uid_t NOBODY = 65534;

// Another copy's start-up, in a process of its own as the user nobody (when
// the test runs as root): its lock of the data folder. A holding copy keeps
// its lock until end_held_writer(); -1 when the copy could not be made.
int lock_as_nobody(bool hold) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) _exit(2);
        char message[SHELL_PATH_SIZE + 200];
        char result = (char)startup_lock_data_folder(0, message, sizeof message);
        if (write(fds[1], &result, 1) != 1) _exit(2);
        if (hold)
            for (;;) pause();
        _exit(0);
    }
    close(fds[1]);
    char result = -1;
    if (pid < 0 || read(fds[0], &result, 1) != 1) result = -1;
    close(fds[0]);
    if (pid > 0 && hold) held_writer = pid;
    int st;
    if (pid > 0 && !hold) waitpid(pid, &st, 0);
    return result;
}

const char *const LINK_NOTICE =
    "A second copy on this data folder would not be noticed: brenn.lock cannot be locked (it is a symbolic link)";

const char *const ANOTHER_COPY = "Another copy of the program is running with this data folder (@). This copy ends, "
                                 "so that neither writes over the other's settings and saves.\n";

const row refusal_and_lock_rows[] = {
    {"refused files while a game is played",
     [](const std::string &d) {
         play(d);
         cart.wram[0] = 0x42;
         battery_check(1);
         put(d + "notrom.nes", "not a cartridge dump\n");
         std::vector<unsigned char> changed = bytes(d + "cart.nes");
         changed[16 + 100] ^= 0xFF;
         put(d + "changed.nes", std::string(changed.begin(), changed.end()));
         open_menu();
         menu_show_tab(TAB_ROM);
         machine_before = machine_image();
     },
     [](const std::string &d) {
         EXPECT_EQ(load_rom_file((d + "notrom.nes").c_str()), 0);
         EXPECT_EQ(rom_tab_text().find("Not a valid .nes file"), rom_tab_text().find('\n') + 1) << rom_tab_text();
         EXPECT_EQ(load_rom_file((d + "changed.nes").c_str()), 0);
     },
     "", nullptr, "cart: file too small\n", {"saves/cart.sav", "brenn.ini"},
     [](const std::string &d) {
         EXPECT_EQ(std::string(rom.status).rfind("Hash check FAILED: not a known Halvreth dump (SHA-1 ", 0), 0u);
         EXPECT_STREQ(menu.ui.status, rom.status);
         EXPECT_NE(rom_tab_text().find(rom.status), std::string::npos) << rom_tab_text();
         EXPECT_EQ(rom.ok, 1);
         EXPECT_TRUE(machine_image() == machine_before);
         // Esc resumes the same game, and F5 saves a state of it.
         menu_action((ui_result)UI_CLOSE);
         EXPECT_EQ(shell.state, SHELL_PLAYING);
         EXPECT_TRUE(machine_image() == machine_before);
         config.state_slot = 1;
         state_save();
         EXPECT_STREQ(osd_text, "State saved to slot 1");
         EXPECT_EQ(bytes(d + "saves/cart.state1").size(), nes_state_size());
         for (int i = 0; i < 3; i++) nes_run_frame();
         EXPECT_EQ(state_load(), 1); // the state saved is the game as it was
         EXPECT_TRUE(machine_image() == machine_before);
         // The same file dropped on the game: the same answer.
         loop_drop_file((d + "changed.nes").c_str());
         EXPECT_EQ(shell.state, SHELL_MENU);
         EXPECT_EQ(menu.ui.tab, TAB_ROM);
         EXPECT_EQ(shell.game_started, 1);
         EXPECT_TRUE(machine_image() == machine_before);
     }},

    // A refused file leaves the battery's state for this run as it was: off,
    // or failing, with its notice in the status line.
    {"refused file while battery saves are off",
     [](const std::string &d) {
         ASSERT_EQ(mkdir((d + "saves").c_str(), 0755), 0);
         put(d + "saves/cart.sav", std::string(8192, 'Z'));
         ASSERT_EQ(chmod((d + "saves/cart.sav").c_str(), 0), 0);
         file_rights_by_bits bits;
         play(d);
         put_changed_cart(d);
         open_menu();
         menu_show_tab(TAB_ROM);
     },
     [](const std::string &d) {
         EXPECT_EQ(load_rom_file((d + "changed.nes").c_str()), 0);
         cart.wram[0] ^= 1;
         battery_check(1); // End game, or the shutdown: nothing is written over the player's file
     },
     "", "Battery saves are off for this run: cannot read @saves/cart.sav", "", {"saves/cart.sav"},
     [](const std::string &) {
         EXPECT_EQ(rom.battery_off, 1);
         EXPECT_EQ(std::string(rom.status).rfind("Hash check FAILED", 0), 0u) << rom.status;
     }},

    {"refused file while battery writes fail",
     [](const std::string &d) {
         play(d);
         battery_check(1);
         ASSERT_EQ(chmod((d + "saves").c_str(), 0555), 0);
         file_rights_by_bits bits;
         cart.wram[0] ^= 1;
         testing::internal::CaptureStderr();
         battery_check(0);
         testing::internal::GetCapturedStderr();
         ASSERT_EQ(rom.battery_failing, 1);
         put_changed_cart(d);
         open_menu();
         menu_show_tab(TAB_ROM);
     },
     [](const std::string &d) {
         EXPECT_EQ(load_rom_file((d + "changed.nes").c_str()), 0);
         file_rights_by_bits bits;
         cart.wram[1] ^= 1;
         battery_check(0); // still failing: said on standard error, not again on screen
     },
     "", "Battery saves are failing (Permission denied): could not write @saves/cart.sav",
     "could not write @saves/cart.sav: Permission denied\n", {"saves/cart.sav"},
     [](const std::string &d) {
         EXPECT_EQ(rom.battery_failing, 1);
         ASSERT_EQ(chmod((d + "saves").c_str(), 0755), 0);
         battery_check(0);
         EXPECT_STREQ(osd_text, "Battery saves work again");
     }},

    {"a second copy on the data folder",
     [](const std::string &d) {
         play(d);
         battery_check(1);
         EXPECT_EQ(config_write(), 1);
         other_copy = plat_lock_file((d + DATA_LOCK_NAME).c_str(), 0);
         ASSERT_GE(other_copy, 0);
     },
     [](const std::string &) {
         char message[SHELL_PATH_SIZE + 200];
         EXPECT_EQ(startup_lock_data_folder(0, message, sizeof message), 0);
         EXPECT_EQ(std::string(message) + "\n", expand(ANOTHER_COPY, shell.data_dir));
     },
     "", nullptr, ANOTHER_COPY, {"saves/cart.sav", "brenn.ini", DATA_LOCK_NAME},
     [](const std::string &d) {
         // Once the other copy has ended, this one takes the lock and keeps
         // it from the programs it starts.
         let_other_copy_go();
         char message[SHELL_PATH_SIZE + 200];
         EXPECT_EQ(startup_lock_data_folder(0, message, sizeof message), 1);
         EXPECT_TRUE(lock_held_close_on_exec(d));
         EXPECT_EQ(plat_lock_file((d + DATA_LOCK_NAME).c_str(), 0), -1);
         startup_unlock_data_folder();
     }},

    {"a copy that is ending",
     [](const std::string &d) {
         // The program before a restart: it holds the lock for a moment longer.
         int ready[2];
         ASSERT_EQ(pipe(ready), 0);
         held_writer = fork();
         if (held_writer == 0) {
             int fd = plat_lock_file((d + DATA_LOCK_NAME).c_str(), 0);
             if (write(ready[1], fd >= 0 ? "y" : "n", 1) != 1) _exit(2);
             usleep(400000);
             _exit(0);
         }
         char c = 0;
         ASSERT_EQ(read(ready[0], &c, 1), 1);
         close(ready[0]);
         close(ready[1]);
         ASSERT_EQ(c, 'y');
     },
     [](const std::string &) {
         char message[SHELL_PATH_SIZE + 200];
         EXPECT_EQ(startup_lock_data_folder(0, message, sizeof message), 0);
         EXPECT_EQ(startup_lock_data_folder(DATA_LOCK_WAIT_MS, message, sizeof message), 1);
         EXPECT_STREQ(message, "");
     },
     "", nullptr, ANOTHER_COPY, {}, [](const std::string &) { startup_unlock_data_folder(); }},

    // The lock file of a run as another user (root, by sudo): this user may
    // only read it, which is enough for the lock.
    {"a lock file of another user",
     [](const std::string &d) {
         put(d + DATA_LOCK_NAME, "");
         // Run as nobody the file is another user's; else it is read-only.
         ASSERT_EQ(chmod((d + DATA_LOCK_NAME).c_str(), geteuid() == 0 ? 0644 : 0444), 0);
         ASSERT_EQ(chmod(d.c_str(), 0755), 0);
     },
     [](const std::string &) {
         EXPECT_EQ(lock_as_nobody(true), DATA_LOCK_HELD);
         EXPECT_EQ(lock_as_nobody(false), DATA_LOCK_IN_USE); // a second copy, refused
     },
     "", nullptr, ANOTHER_COPY, {DATA_LOCK_NAME},
     [](const std::string &d) {
         end_held_writer();
         EXPECT_EQ(lock_as_nobody(false), DATA_LOCK_HELD); // once the first has ended
         struct stat st;
         ASSERT_EQ(stat((d + DATA_LOCK_NAME).c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, geteuid());
     }},

    // Where the lock cannot be had, the player hears that a second copy would
    // not be noticed: on screen, in the menu's status line, and on standard error.
    {"a link at the lock file",
     [](const std::string &d) {
         put(d + "elsewhere.lock", "");
         ASSERT_EQ(symlink("elsewhere.lock", (d + DATA_LOCK_NAME).c_str()), 0);
     },
     [](const std::string &d) {
         char message[SHELL_PATH_SIZE + 200];
         EXPECT_EQ(startup_lock_data_folder(0, message, sizeof message), DATA_LOCK_NONE);
         load(d); // start-up goes on: the ROM, then the menu
     },
     LINK_NOTICE, "=",
     "could not lock @brenn.lock (it is a symbolic link): another copy started on this data folder would not be "
     "noticed\n",
     {DATA_LOCK_NAME, "elsewhere.lock"},
     [](const std::string &d) {
         int where_it_leads = plat_lock_file((d + "elsewhere.lock").c_str(), 0); // not locked through the link
         EXPECT_GE(where_it_leads, 0);
         plat_unlock_dir(where_it_leads);
     }},

    {"a folder at the lock file",
     [](const std::string &d) { ASSERT_EQ(mkdir((d + DATA_LOCK_NAME).c_str(), 0755), 0); },
     [](const std::string &) {
         char message[SHELL_PATH_SIZE + 200];
         EXPECT_EQ(startup_lock_data_folder(0, message, sizeof message), DATA_LOCK_NONE);
         EXPECT_STREQ(message, "");
     },
     "A second copy on this data folder would not be noticed: brenn.lock cannot be locked (it is a folder)", nullptr,
     "could not lock @brenn.lock (it is a folder): another copy started on this data folder would not be noticed\n",
     {DATA_LOCK_NAME}, nullptr},

    {"a named pipe at the lock file",
     [](const std::string &d) { ASSERT_EQ(mkfifo((d + DATA_LOCK_NAME).c_str(), 0644), 0); },
     [](const std::string &) {
         char message[SHELL_PATH_SIZE + 200];
         EXPECT_EQ(startup_lock_data_folder(0, message, sizeof message), DATA_LOCK_NONE); // and at once
     },
     "A second copy on this data folder would not be noticed: brenn.lock cannot be locked (it is not a regular "
     "file)",
     nullptr,
     "could not lock @brenn.lock (it is not a regular file): another copy started on this data folder would not be "
     "noticed\n",
     {DATA_LOCK_NAME}, nullptr},

    {"a lock file that may not be read",
     [](const std::string &d) {
         put(d + DATA_LOCK_NAME, "");
         ASSERT_EQ(chmod((d + DATA_LOCK_NAME).c_str(), 0), 0);
     },
     [](const std::string &) {
         file_rights_by_bits bits;
         char message[SHELL_PATH_SIZE + 200];
         EXPECT_EQ(startup_lock_data_folder(0, message, sizeof message), DATA_LOCK_NONE);
     },
     "A second copy on this data folder would not be noticed: brenn.lock cannot be locked (Permission denied)",
     nullptr,
     "could not lock @brenn.lock (Permission denied): another copy started on this data folder would not be "
     "noticed\n",
     {DATA_LOCK_NAME}, nullptr},
};

TEST_F(Shell, PlayerFilesSurviveARefusedFileAndASecondCopy) { run_rows(refusal_and_lock_rows); }

} // namespace
