// The window layer: desktop keys become the shell's messages, framed windows resize, and a
// window goes to full screen and back.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/win/win.h"

namespace {

// Returns 0 for every message, so the test windows' own procedure does nothing and only the queued
// messages are under test.
LRESULT quiet_proc(HWND, UINT, WPARAM, LPARAM) { return 0; }

class WindowLayer : public ::testing::Test {
 protected:
  HWND window = nullptr;
  void SetUp() override {
    // Drains the queue before the window exists, so messages left by an earlier test can't be
    // mistaken for this test's key messages.
    clear_message_queue();
    window_class wc{quiet_proc, nullptr, nullptr, "test"};
    ASSERT_TRUE(register_class(wc));
    // The frame style is what the second test expects to make the window resizable, in contrast to
    // the plain WS_POPUP window of the last test.
    window = create_window(0, "test", "test", WS_POPUP | WS_OVERLAPPEDWINDOW, 20, 20, 328, 271);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    // The queue is cleared after destruction so messages produced by tearing the window down don't
    // reach the next test.
    destroy_window(window);
    clear_message_queue();
  }

  // The message the next key event becomes.
  MSG key_message(SDL_Keycode key, Uint16 mod, bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    // The event carries the SDL window's ID so the layer can route it to this HWND, which the test
    // then checks against m.hwnd.
    e.key.windowID = SDL_GetWindowID(window_sdl(window));
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    SDL_PushEvent(&e);
    MSG msg{};
    // Other desktop events (the window's own) may come first; keys are what we look for.
    while (peek_message(&msg, PM_REMOVE))
      if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) return msg;
    // Returned when the queue runs dry without a key message; its null hwnd and zero message make
    // every expectation of the case fail instead of looping.
    return MSG{nullptr, 0, 0, 0};
  }
};

}  // namespace

TEST_F(WindowLayer, KeysBecomeKeyMessagesAndAltMakesThemSystemKeys) {
  struct Case {
    SDL_Keycode key;
    Uint16 mod;
    bool repeat;
    UINT message;
    WPARAM vk;
    LPARAM flags;
  };
  // Either Alt turns WM_KEYDOWN into WM_SYSKEYDOWN, keypad Enter maps to VK_RETURN like Return, a
  // repeat sets KEY_REPEATED in lParam, and a letter maps to its upper-case code.
  const Case cases[] = {
      {SDLK_ESCAPE, 0, false, WM_KEYDOWN, VK_ESCAPE, 0},
      {SDLK_SPACE, 0, false, WM_KEYDOWN, VK_SPACE, 0},
      {SDLK_LEFT, 0, false, WM_KEYDOWN, VK_LEFT, 0},
      {SDLK_RIGHT, 0, true, WM_KEYDOWN, VK_RIGHT, KEY_REPEATED},
      {SDLK_RETURN, KMOD_LALT, false, WM_SYSKEYDOWN, VK_RETURN, 0},
      {SDLK_KP_ENTER, KMOD_RALT, false, WM_SYSKEYDOWN, VK_RETURN, 0},
      {SDLK_RETURN, 0, false, WM_KEYDOWN, VK_RETURN, 0},
      {SDLK_q, 0, false, WM_KEYDOWN, 'Q', 0},
  };
  for (const Case& c : cases) {
    const MSG m = key_message(c.key, c.mod, c.repeat);
    // Streaming c.key names the failing case in the test output.
    EXPECT_EQ(m.hwnd, window) << c.key;
    EXPECT_EQ(m.message, c.message) << c.key;
    EXPECT_EQ(m.wParam, c.vk) << c.key;
    EXPECT_EQ(m.lParam, c.flags) << c.key;
  }
}

TEST_F(WindowLayer, FramedWindowsResizeAndFullScreenCoversTheDesktopAndComesBack) {
  SDL_Window* sdl = window_sdl(window);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE);
  EXPECT_FALSE(is_window_fullscreen(window));

  // The 320 by 240 passed here is the client size expected back after leaving full screen.
  ASSERT_TRUE(set_window_fullscreen(window, true, 320, 240));
  EXPECT_TRUE(is_window_fullscreen(window));
  // Desktop-sized, never a display mode of its own.
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP);

  ASSERT_TRUE(set_window_fullscreen(window, false, 320, 240));
  EXPECT_FALSE(is_window_fullscreen(window));
  const POINT size = client_size(window);
  EXPECT_EQ(size.x, 320);
  EXPECT_EQ(size.y, 240);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE);
}

// This window is built outside the fixture and registers its own class; the return value of
// register_class is not checked here.
TEST(WindowLayerBorderless, AWindowWithoutFrameKeepsItsSize) {
  window_class wc{quiet_proc, nullptr, nullptr, "popup"};
  register_class(wc);
  HWND w = create_window(0, "popup", "popup", WS_POPUP, 0, 0, 64, 48);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(SDL_GetWindowFlags(window_sdl(w)) & SDL_WINDOW_RESIZABLE);
  destroy_window(w);
}
