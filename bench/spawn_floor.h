// The floors' spawn options, as bare code would make them once: the standard
// files on /dev/null (dup2()ed from descriptors opened once), every other
// descriptor closed with one call, a new session, no signal blocked and every
// signal at its default. What Tavorine's starts do, without Tavorine.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

struct FloorSpawn {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int nullRead, nullWrite;
};

// /dev/null on a descriptor above the standard ones.
inline int NullAbove2(int flags) {
    int fd = open("/dev/null", flags | O_CLOEXEC);
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

inline void MakeFloorSpawn(FloorSpawn* f) {
    f->nullRead = NullAbove2(O_RDONLY);
    f->nullWrite = NullAbove2(O_WRONLY);
    posix_spawn_file_actions_init(&f->actions);
    posix_spawn_file_actions_adddup2(&f->actions, f->nullRead, 0);
    posix_spawn_file_actions_adddup2(&f->actions, f->nullWrite, 1);
    posix_spawn_file_actions_adddup2(&f->actions, f->nullWrite, 2);
    posix_spawn_file_actions_addclosefrom_np(&f->actions, 3);
    posix_spawnattr_init(&f->attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(&f->attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigmask(&f->attr, &none);
    posix_spawnattr_setsigdefault(&f->attr, &all);
}

inline void FreeFloorSpawn(FloorSpawn* f) {
    posix_spawn_file_actions_destroy(&f->actions);
    posix_spawnattr_destroy(&f->attr);
    close(f->nullRead);
    close(f->nullWrite);
}
