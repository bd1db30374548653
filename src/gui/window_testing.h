#pragma once
/// Test support for the window: a private X server, and driving the real App through its
/// interpreter as a user would. Only the tests include this.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "gui/tk/tk.h"

namespace gui::testing {

/// An Xvfb of its own on a free display number (chosen by the server: -displayfd), so tests
/// can run side by side. Tk keeps its display connections until the process ends, so a server
/// must outlive every interpreter that used it.
class Xvfb {
 public:
  explicit Xvfb(int width = 1920, int height = 1080) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      const std::string fd = std::to_string(fds[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

/// Pumps events for about `ms` milliseconds.
inline void pump(tk::Interp& ip, int ms = 50) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    ip.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
  ip.update();
}

/// A left click at (x, y) inside widget w, as the X server would deliver it.
inline void click(tk::Interp& ip, const std::string& w, int x = 5, int y = 5) {
  ip.call({"event", "generate", w, "<ButtonPress-1>", "-x", x, "-y", y});
  ip.call({"event", "generate", w, "<ButtonRelease-1>", "-x", x, "-y", y});
  ip.update();
}

/// Moves the pointer to the middle of w (crossing events included).
inline void hover(tk::Interp& ip, const std::string& w) {
  const int x =
      std::stoi(ip.call({"winfo", "rootx", w})) + std::stoi(ip.call({"winfo", "width", w})) / 2;
  const int y =
      std::stoi(ip.call({"winfo", "rooty", w})) + std::stoi(ip.call({"winfo", "height", w})) / 2;
  ip.call({"event", "generate", ".", "<Motion>", "-warp", 1, "-x",
           x - std::stoi(ip.call({"winfo", "rootx", "."})), "-y",
           y - std::stoi(ip.call({"winfo", "rooty", "."}))});
  pump(ip, 30);
}

/// Writes the window (without window-manager decoration) as a PNG.
inline bool screenshot(tk::Interp& ip, const std::string& png) {
  ip.call({"raise", "."});
  ip.call({"update"});
  const std::string id = ip.call({"winfo", "id", "."});
  const std::string cmd = "xwd -silent -id " + id + " | convert xwd:- '" + png + "'";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace gui::testing
