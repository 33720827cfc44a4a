// The shell's report, clock, dispatch, messages and music steps.
#include "app/shell.h"
#include "app/show.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/timeline.h"
#include "core/fatal_error.h"

namespace {

// Thrown by `throwing_exit` so a test can catch the exit status instead of the process ending.
struct program_ended {
  int status;
};
void throwing_exit(int status) { throw program_ended{status}; }

}  // namespace

TEST(FrameRate, TextCutsAfterTheFirstDecimalOfTheRoundedRate) {
  struct Case {
    double rate;
    const char* text;
  };
  const Case cases[] = {
      {45.678, "45.6 fps"},  {59.99996, "60.0 fps"},  {0.5, ".5 fps"},   {1.0, "1.0 fps"},
      {0.3, ".3 fps"},       {0.0, "0.0 fps"},        {0.05, "0.0 fps"}, {NAN, "0.0 fps"},
      {INFINITY, "0.0 fps"}, {1234.56, "1234.5 fps"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_frame_rate(c.rate), c.text) << c.rate;
}

// ---------------------------------------------------------------- clock and dispatch

namespace {

// Test effect that records every position it is driven with. When `order` is set, it also appends
// its name, so the calling order across entries can be checked.
struct probe : effect {
  std::vector<double> seen;
  std::vector<std::string>* order = nullptr;
  std::string name;
  void do_frame(double pos) override {
    seen.push_back(pos);
    if (order) order->push_back(name);
  }
};

// Globals, because the tick source, presenter and dispatch actions are captureless lambdas that
// can reach only globals.
std::vector<std::string> order;
int presented = 0;
uint32_t fake_now = 0;

// Fixture that empties the dispatch list, feeds the clock from `fake_now`, and counts presented
// frames. It sets the show length to 232 and starts the clock at tick 1000.
class Timeline : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch_list.clear();
    order.clear();
    presented = 0;
    fake_now = 1000;
    show_pos = 0.0;
    show_clock = show_clock_record{};
    set_tick_source([] { return fake_now; });
    set_frame_presenter([] { ++presented; });
    // The length is in seconds: 512 ms of clock time gives position 0.512 / 232 in the wrap test.
    show_clock.set_length(232.0);
    show_clock.start();
  }
  void TearDown() override {
    dispatch_list.clear();
    set_tick_source(nullptr);
    set_frame_presenter(nullptr);
    show_pos = 0.0;
  }
};

}  // namespace

// Each entry is the effect, the factor applied to the show position, an action run before it and
// an action run after it. The scene is scaled by 0.725 with window 0 to 0.086, and the sprite has
// window 0.1 to 0.2.
TEST_F(Timeline, EntriesRunInOrderWithScaledPositionsAndActionsOnlyWhenActive) {
  probe scene, sprite;
  scene.name = "scene";
  sprite.name = "sprite";
  scene.order = sprite.order = &order;
  scene.set_window(0.0, 0.086);
  sprite.set_window(0.1, 0.2);
  dispatch_list = {{&scene, 0.725, [] { order.push_back("before"); }, nullptr},
                   {&sprite, 1.0, nullptr, [] { order.push_back("after"); }}};

  run_frame();  // the first frame runs at position 0
  EXPECT_EQ(order, (std::vector<std::string>{"before", "scene"}));
  EXPECT_EQ(scene.seen, (std::vector<double>{0.0}));
  // One frame is presented per `run_frame`.
  EXPECT_EQ(presented, 1);

  // 0.086 / 0.725 = 0.118621: the scaled scene's last position; the sprite runs too.
  order.clear();
  show_pos = 0.086 / 0.725;
  run_frame();
  EXPECT_EQ(order, (std::vector<std::string>{"before", "scene", "sprite", "after"}));
  // The scene was driven with 0.086 / 0.725 × 0.725 = 0.086, the last position inside its window.
  EXPECT_NEAR(scene.seen.back(), 0.086, 1e-12);

  order.clear();
  // 0.1187 × 0.725 = 0.0860575 is past the scene's end of 0.086, so the scene and its before
  // action are skipped while the sprite and its after action still run.
  show_pos = 0.1187;
  run_frame();
  EXPECT_EQ(order, (std::vector<std::string>{"sprite", "after"}));
}

TEST_F(Timeline, ClockAdvancesFromWallTimeAcrossTheTickWrap) {
  fake_now = 0xFFFFFF00u;  // 256 ms before the 32-bit count wraps
  show_clock.start();
  fake_now = 0x00000100u;  // 512 ms later
  run_frame();
  // 0x100 − 0xFFFFFF00 taken modulo 2^32 is 0x200, the 512 ms expected.
  EXPECT_DOUBLE_EQ(show_clock.elapsed_ms, 512.0);
  EXPECT_DOUBLE_EQ(show_pos, 0.512 / 232.0);
  EXPECT_EQ(show_clock.frames, 1);
  // One frame over 0.512 s gives about 1.953 frames per second.
  EXPECT_NEAR(show_clock.frame_rate(), 1 / 0.512, 1e-9);
}

TEST_F(Timeline, FixedStepAdvancesExactlyOneStepPerFrame) {
  // With a fixed step the time advances although `fake_now` stays at 1000, so the tick source
  // plays no part.
  show_clock.fixed_step_ms = 1000.0 / 60.0;
  show_clock.start();
  for (int i = 0; i < 120; ++i) run_frame();
  // 120 frames × 1000/60 ms is 2000 ms, or 2 s.
  EXPECT_NEAR(show_clock.elapsed_seconds(), 2.0, 1e-9);
  EXPECT_NEAR(show_pos, 2.0 / 232.0, 1e-12);
  EXPECT_EQ(presented, 120);
}

// ---------------------------------------------------------------- window messages

namespace {

// Fixture that turns exit into a throw, empties the message queue and resets `running`, `no_sound`
// and `fullscreen` around each test.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    set_exit_function(throwing_exit);
    clear_message_queue();
    running = false;
    no_sound = true;
    fullscreen = false;
  }
  void TearDown() override {
    set_exit_function(nullptr);
    clear_message_queue();
    running = false;
  }
};

}  // namespace

TEST_F(Messages, EscapeDuringLoadingWaitsInTheQueueAndEndsTheShowOnceItRuns) {
  // Class registered with the shell's own `window_proc`, so messages to the window reach the code
  // under test.
  window_class wc{window_proc, nullptr, nullptr, "ZFdemo"};
  register_class(wc);
  HWND window = create_window(0, "ZFdemo", "test", WS_POPUP, 10, 10, 64, 48);
  ASSERT_NE(window, nullptr);

  post_message(window, WM_KEYDOWN, VK_ESCAPE, 0);
  MSG msg{};
  ASSERT_TRUE(get_message(&msg));
  EXPECT_EQ(dispatch_message(&msg), 0);  // not running yet: default handling, nothing ends

  post_message(window, WM_KEYDOWN, VK_ESCAPE, 0);
  // With `running` set, the second queued Escape is expected to end the program through the exit
  // function with status 0.
  running = true;
  // A peek with `PM_NOREMOVE` leaves the message queued, so `get_message` still receives it.
  ASSERT_TRUE(peek_message(&msg, PM_NOREMOVE));
  ASSERT_TRUE(get_message(&msg));
  try {
    dispatch_message(&msg);
    ADD_FAILURE() << "Escape did not end the show";
  } catch (const program_ended& e) {
    EXPECT_EQ(e.status, 0);
  }
}

TEST_F(Messages, CloseDestroysTheWindowAndTheShutdownReportsWithStatusZero) {
  window_class wc{window_proc, nullptr, nullptr, "ZFdemo"};
  register_class(wc);
  HWND window = create_window(0, "ZFdemo", "test", WS_POPUP, 10, 10, 64, 48);
  ASSERT_NE(window, nullptr);
  // Stdout is captured because closing prints the frame-rate report, whose text ends in " fps".
  testing::internal::CaptureStdout();
  try {
    window_proc(window, WM_CLOSE, 0, 0);
    ADD_FAILURE() << "WM_CLOSE did not end the program";
  } catch (const program_ended& e) {
    EXPECT_EQ(e.status, 0);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" fps"), std::string::npos);
  // The window is gone even though the exit threw afterwards.
  EXPECT_FALSE(is_window(window));
}

// ---------------------------------------------------------------- music

namespace {

// Sound system that logs each call as text. `init` fails while `init_failures` is still positive,
// and opening fails when `open_fails` is set; otherwise it returns the address of `token` as a
// non-null stream.
struct recording_sound : sound_system {
  std::vector<std::string> calls;
  int init_failures = 0;
  bool open_fails = false;
  int token = 0;
  void set_output(int v) override { calls.push_back("set_output " + std::to_string(v)); }
  void set_buffer_size(int v) override { calls.push_back("set_buffer_size " + std::to_string(v)); }
  void set_driver(int v) override { calls.push_back("set_driver " + std::to_string(v)); }
  void set_mixer(int v) override { calls.push_back("set_mixer " + std::to_string(v)); }
  bool init(int rate, int channels, unsigned flags) override {
    calls.push_back("init " + std::to_string(rate) + " " + std::to_string(channels) + " " +
                    std::to_string(flags));
    // Post-decrement: with a count of 1 the first call sees 1 and fails, the next sees 0 and
    // succeeds.
    return init_failures-- <= 0;
  }
  sound_stream* stream_open_mpeg(const char* path, unsigned mode) override {
    calls.push_back(std::string("open ") + path + " " + std::to_string(mode));
    return open_fails ? nullptr : reinterpret_cast<sound_stream*>(&token);
  }
  int stream_play(int channel, sound_stream*) override {
    calls.push_back("play " + std::to_string(channel));
    return 0;
  }
  void stream_close(sound_stream*) override { calls.push_back("stream_close"); }
  void close() override { calls.push_back("close"); }
};

class Music : public ::testing::Test {
 protected:
  recording_sound fake;
  sound_system* previous = nullptr;
  fatal_handler previous_handler = nullptr;
  void SetUp() override {
    previous = set_sound_system(&fake);
    previous_handler = set_fatal_handler(throwing_fatal_handler);
    no_sound = false;
  }
  void TearDown() override {
    set_sound_system(previous);
    set_fatal_handler(previous_handler);
    no_sound = false;
  }
  // Runs one music step and returns its fatal message, or an empty string when the step raised
  // none.
  std::string fatal_of(void (*step)()) {
    try {
      step();
    } catch (const fatal_exception& e) {
      return e.what();
    }
    return "";
  }
};

}  // namespace

TEST_F(Music, NoSoundTouchesNothing) {
  no_sound = true;
  music_open();
  music_play();
  music_close();
  EXPECT_TRUE(fake.calls.empty());
}

// One scripted failure puts two `init` calls in the expected log before the stream opens.
TEST_F(Music, StepsRunInOrderAndASecondInitIsTried) {
  fake.init_failures = 1;
  music_open();
  music_play();
  music_close();
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"set_output 2", "set_buffer_size 500", "set_driver 0",
                                      "set_mixer 0", "init 22050 8 0", "init 22050 8 0",
                                      "open fby.mp3 16384", "play -1", "stream_close", "close"}));
}

TEST_F(Music, FailuresAreFatalWithTheirMessages) {
  // Two failures make both attempts fail (the counts seen are 2 then 1), giving the init error.
  fake.init_failures = 2;
  EXPECT_EQ(fatal_of(music_open), "FMOD init error");
  fake.init_failures = 0;
  fake.open_fails = true;
  EXPECT_EQ(fatal_of(music_open), "FMOD error: sound module not found");
}

// ---------------------------------------------------------------- the whole shell, headless

TEST(Shell, TheShowEndsAtPositionOneThroughTheFirstClose) {
  set_exit_function(throwing_exit);
  show_clock = show_clock_record{};
  show_pos = 0.0;
  show_clock.fixed_step_ms = 116000.0;  // two frames make the whole show
  // The shell's own logic is under test, not the content: an empty show needs no files.
  const show_content saved = current_show;
  current_show.build = [] { dispatch_list.clear(); };
  shell_options options;
  options.dialog.interactive = false;
  // Before the modal loop the dialog gets Windowed and No sound clicks, so the show runs in a
  // window without touching the sound system.
  options.dialog.before_loop = [](HWND dialog, void*) {
    dialog_click(dialog, IDC_WINDOWED);
    dialog_click(dialog, IDC_NO_SOUND);
  };
  testing::internal::CaptureStdout();
  try {
    run_shell(options);
    ADD_FAILURE() << "the show did not end";
  } catch (const program_ended& e) {
    EXPECT_EQ(e.status, 0);
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(show_clock.frames, 2);
  EXPECT_DOUBLE_EQ(show_pos, 1.0);
  // No fixture resets this test's globals, so after the checks they are restored or cleared by
  // hand for later tests.
  EXPECT_TRUE(running);
  set_exit_function(nullptr);
  current_show = saved;
  show_clock = show_clock_record{};
  show_pos = 0.0;
  running = false;
}
