// The program's wiring as the program and its fixture build link it (this
// file is built both ways): after services_install every hook of every hook
// table points somewhere, but for the hooks named below as deliberately
// empty. A hook added to a table and forgotten in app/services.cpp fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "app/osd.h"
#include "app/services.h"
#include "patch/patch_list.h"

namespace {

// Every table of the services record is checked below; a new one must join
// the list.
static_assert(sizeof(shell_services) ==
                  sizeof(patch_services) + sizeof(ach_services) + sizeof(update_services) + sizeof(enhance_services),
              "check the new table of shell_services here too");

// A hook table is a record of pointers only: functions, and in the patch
// list's view of the shell the shell's own fields. The places of its null
// pointers, in bytes.
template <class T>
std::vector<size_t> null_hooks(const T &table) {
    static_assert(sizeof(T) % sizeof(void *) == 0 && alignof(T) == alignof(void *), "a table of pointers");
    std::vector<size_t> out;
    for (size_t at = 0; at < sizeof(T); at += sizeof(void *)) {
        const void *p;
        memcpy(&p, reinterpret_cast<const char *>(&table) + at, sizeof p);
        if (!p) out.push_back(at);
    }
    return out;
}

struct hook {
    std::string table;
    size_t at; // offsetof the hook in its table
};

// The hooks this build leaves empty on purpose. None: the program and its
// fixture build both have every service built in.
const std::vector<hook> deliberately_empty = {};

bool named_empty(const std::string &table, size_t at) {
    return std::any_of(deliberately_empty.begin(), deliberately_empty.end(),
                       [&](const hook &h) { return h.table == table && h.at == at; });
}

struct table_check {
    std::string name;
    std::vector<size_t> nulls;
    size_t hooks;
};

template <class T>
table_check check(const char *name, const T &table) {
    return table_check{name, null_hooks(table), sizeof(T) / sizeof(void *)};
}

TEST(Wiring, EveryHookOfEveryTableIsSet) {
    services_install();
    const table_check tables[] = {
        check("services.patch", services.patch),
        check("services.ach", services.ach),
        check("services.update", services.update),
        check("services.enhance", services.enhance),
        check("patch_list_shell", patch_list_shell),
        check("osd_overlay", osd_overlay),
    };
    for (const table_check &t : tables) {
        for (size_t at : t.nulls)
            EXPECT_TRUE(named_empty(t.name, at))
                << t.name << ": hook " << at / sizeof(void *) + 1 << " of " << t.hooks
                << " (in the order its record declares them) is not set";
    }
    // The hooks named empty are empty: a hook that was wired since leaves the list.
    for (const hook &h : deliberately_empty) {
        auto t = std::find_if(std::begin(tables), std::end(tables),
                              [&](const table_check &c) { return c.name == h.table; });
        ASSERT_NE(t, std::end(tables)) << h.table;
        EXPECT_NE(std::find(t->nulls.begin(), t->nulls.end(), h.at), t->nulls.end()) << h.table << " " << h.at;
    }
}

} // namespace
