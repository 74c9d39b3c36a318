// Holds Cell.txt as a reader that keeps writers out would: open for reading,
// with a read lock. Makes the file "held" once it has it, and lets go once
// that file is gone (or after a minute).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

int main() {
  const int fd = open("Cell.txt", O_RDONLY);
  struct flock reading = {};
  reading.l_type = F_RDLCK;
  reading.l_whence = SEEK_SET;
  if (fd < 0 || fcntl(fd, F_SETLK, &reading) != 0) return 1;
  std::ofstream("held") << "held\n";
  for (int waited = 0; std::filesystem::exists("held") && waited < 3000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return 0;
}
