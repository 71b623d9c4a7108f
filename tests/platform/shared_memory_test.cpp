// Named shared memory that already exists when the program wants it: only
// this user's object with the mode the program itself creates is mapped;
// another user's, a wider one or one of another size is refused, untouched,
// with a reason.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/shared_memory.h"

namespace {

class SharedMemoryTest : public ::testing::Test {
 protected:
  std::string name_ = "VOXMILSHMTEST" + std::to_string(getpid());
  void TearDown() override { shm_unlink(("/" + name_).c_str()); }

  // An object made the way another program (or user) might make it.
  void make_existing(mode_t mode, uid_t owner, size_t size, char fill) {
    shm_unlink(("/" + name_).c_str());
    const int fd = shm_open(("/" + name_).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    if (size) {
      std::string bytes(size, fill);
      ASSERT_EQ(write(fd, bytes.data(), size), static_cast<ssize_t>(size));
    }
    ASSERT_EQ(fchmod(fd, mode), 0);
    if (owner != geteuid()) { ASSERT_EQ(fchown(fd, owner, owner), 0); }
    close(fd);
  }
  struct stat stat_of() const {
    struct stat st {};
    const int fd = shm_open(("/" + name_).c_str(), O_RDONLY, 0);
    if (fd >= 0) {
      fstat(fd, &st);
      close(fd);
    }
    return st;
  }
};

TEST_F(SharedMemoryTest, AnExistingObjectIsJoinedOnlyWhenItIsOursAndPrivate) {
  const uid_t me = geteuid();
  // Another user's object needs the right to give one away: the super-user's.
  const uid_t other = me == 0 ? 65534 : me;
  struct Case {
    mode_t mode;
    uid_t owner;
    size_t size;
    int error;  // SHM_OK: joined
  } cases[] = {
      {0600, me, 9, SHM_OK},
      {0666, me, 9, SHM_WRONG_MODE},
      {0644, me, 9, SHM_WRONG_MODE},
      {0660, me, 9, SHM_WRONG_MODE},
      {0400, me, 9, SHM_WRONG_MODE},
      {04600, me, 9, SHM_WRONG_MODE},
      {0600, me, 120, SHM_WRONG_SIZE},
      {0600, other, 9, SHM_FOREIGN},
      {0666, other, 9, SHM_FOREIGN},
  };
  for (const Case& c : cases) {
    if (c.owner == me && c.error == SHM_FOREIGN) continue;
    SCOPED_TRACE(testing::Message() << "mode " << std::oct << c.mode << std::dec << " owner " << c.owner
                                    << " size " << c.size);
    make_existing(c.mode, c.owner, c.size, 7);
    for (int join = 0; join < 2; ++join) {
      SharedMemory shm;
      const bool ok = join ? shared_memory_create_or_join(shm, name_.c_str(), 9)
                           : shared_memory_open(shm, name_.c_str(), 9);
      EXPECT_EQ(ok, c.error == SHM_OK);
      EXPECT_EQ(shm.error, c.error);
      if (ok) {
        EXPECT_FALSE(shm.owner);
        // The object that was there, not a new one.
        EXPECT_EQ(static_cast<const char*>(shm.data)[0], 7);
      } else {
        EXPECT_EQ(shm.data, nullptr);
      }
      shared_memory_close(shm);
    }
    // A refused object is left as it was, and a joined one is not unlinked.
    const struct stat st = stat_of();
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(static_cast<size_t>(st.st_size), c.size);
  }
}

TEST_F(SharedMemoryTest, CreateOrJoinMakesAPrivateObjectAndTheSecondJoinsIt) {
  SharedMemory first, second;
  ASSERT_TRUE(shared_memory_create_or_join(first, name_.c_str(), 9));
  EXPECT_TRUE(first.owner);
  EXPECT_EQ(stat_of().st_mode & 07777, 0600u);
  ASSERT_TRUE(shared_memory_create_or_join(second, name_.c_str(), 9));
  EXPECT_FALSE(second.owner);
  static_cast<char*>(first.data)[3] = 42;
  EXPECT_EQ(static_cast<char*>(second.data)[3], 42);
  // The creator may not have sized it yet: the joiner gives it the size.
  shared_memory_close(second);
  shared_memory_close(first);
  make_existing(0600, geteuid(), 0, 0);
  ASSERT_TRUE(shared_memory_create_or_join(second, name_.c_str(), 9));
  EXPECT_EQ(second.size, 9u);
  shared_memory_close(second);
}

TEST_F(SharedMemoryTest, NamesTheSystemCannotTakeAreRefusedAsNames) {
  for (const std::string& bad : {std::string(), std::string("A/B"), std::string(300, 'N')}) {
    SharedMemory shm;
    EXPECT_FALSE(shared_memory_create(shm, bad.c_str(), 16)) << bad;
    EXPECT_EQ(shm.error, SHM_BAD_NAME) << bad;
    EXPECT_FALSE(shared_memory_create_or_join(shm, bad.c_str(), 16)) << bad;
    EXPECT_EQ(shm.error, SHM_BAD_NAME) << bad;
  }
}

TEST_F(SharedMemoryTest, AnotherUsersLeftoverIsNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's object needs the super-user";
  make_existing(0600, 65534, 16, 1);
  SharedMemory shm;
  EXPECT_FALSE(shared_memory_create(shm, name_.c_str(), 16));
  EXPECT_EQ(shm.error, SHM_FOREIGN);
  EXPECT_EQ(stat_of().st_uid, 65534u);
}

}  // namespace
