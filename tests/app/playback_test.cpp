// Pause, seek, full screen and looping: picture and music move together.
#include "app/playback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/shell.h"
#include "app/timeline.h"
#include "core/fatal_error.h"

namespace {

// A sound system that keeps the music's position and hold as the real one reports them.
struct position_sound : sound_system {
  // Only the address is used, as a non-null handle returned for the stream.
  int token = 0;
  // Milliseconds, changed only by stream_set_position, so reading it back after a seek returns
  // exactly the target; it does not advance with time.
  double position = 0.0;
  bool held = false;
  // In call order: "play", "position <ms truncated to int>", "hold" and "go". Tests compare whole
  // sequences, so an extra call fails them.
  std::vector<std::string> calls;
  void set_output(int) override {}
  void set_buffer_size(int) override {}
  void set_driver(int) override {}
  void set_mixer(int) override {}
  bool init(int, int, unsigned) override { return true; }
  sound_stream* stream_open_mpeg(const char*, unsigned) override {
    return reinterpret_cast<sound_stream*>(&token);
  }
  int stream_play(int, sound_stream*) override {
    calls.push_back("play");
    return 0;
  }
  bool stream_set_position(sound_stream*, double ms) override {
    calls.push_back("position " + std::to_string(static_cast<int>(ms)));
    position = ms;
    return true;
  }
  double stream_get_position(sound_stream*) override { return position; }
  bool stream_set_paused(sound_stream*, bool h) override {
    calls.push_back(h ? "hold" : "go");
    held = h;
    return true;
  }
  void stream_close(sound_stream*) override {}
  void close() override {}
};

// The milliseconds returned by the tick source; tests move it forward by hand.
uint32_t fake_now = 0;
// How many times the frame presenter ran.
int presented = 0;

// The shell's procedure, but a test's window may go without running the shutdown.
LRESULT test_window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return message == WM_DESTROY ? 0 : window_proc(window, message, w, l);
}

class Playback : public ::testing::Test {
 protected:
  position_sound fake;
  sound_system* previous = nullptr;
  HWND window = nullptr;

  void SetUp() override {
    // Kept so that TearDown can put back whatever sound system was active before.
    previous = set_sound_system(&fake);
    fake_now = 5000;
    presented = 0;
    // From here on the clock reads only fake_now; elapsed time is measured from tick 5000.
    set_tick_source([] { return fake_now; });
    set_frame_presenter([] { ++presented; });
    dispatch_list.clear();
    show_clock = show_clock_record{};
    show_pos = 0.0;
    paused = false;
    loop_show = false;
    no_sound = false;
    music_stream = fake.stream_open_mpeg("fby.mp3", 0);
    // 232 seconds, so show_pos equals elapsed_ms / 232000, as the seek test checks.
    show_clock.set_length(232.0);
    show_clock.start();
    running = true;
    window_class wc{test_window_proc, nullptr, nullptr, "playback"};
    register_class(wc);
    window = create_window(0, "playback", "test", WS_POPUP | WS_OVERLAPPEDWINDOW, 10, 10, 200, 150);
    ASSERT_NE(window, nullptr);
    main_window = window;
  }
  void TearDown() override {
    running = false;
    paused = false;
    loop_show = false;
    main_window = nullptr;
    destroy_window(window);
    clear_message_queue();
    set_sound_system(previous);
    set_tick_source(nullptr);
    set_frame_presenter(nullptr);
    show_clock = show_clock_record{};
    show_pos = 0.0;
    music_stream = nullptr;
  }

  // Calls the procedure directly, with no message queue in between; KEY_REPEATED in `flags` marks
  // an auto-repeated key.
  void key(WPARAM vk, LPARAM flags = 0, UINT message = WM_KEYDOWN) {
    window_proc(window, message, vk, flags);
  }
  // Frames of wall-clock time: each takes `ms`.
  void frames(int n, uint32_t ms) {
    // For example, frames(10, 100) advances the clock by one second over ten frames.
    for (int i = 0; i < n; ++i) {
      fake_now += ms;
      run_frame();
    }
  }
};

}  // namespace

TEST_F(Playback, SpaceHoldsClockAndMusicTogetherAndThePauseCountsForNeither) {
  frames(10, 100);  // one second
  EXPECT_DOUBLE_EQ(show_clock.elapsed_ms, 1000.0);

  key(VK_SPACE);
  EXPECT_TRUE(paused);
  EXPECT_TRUE(fake.held);
  // Time spent paused is not counted in elapsed_ms, so one more second of play gives 2000 ms
  // rather than 62000.
  fake_now += 60000;            // a minute away from the keyboard
  key(VK_SPACE, KEY_REPEATED);  // a held key does not resume
  EXPECT_TRUE(paused);
  key(VK_SPACE);
  EXPECT_FALSE(paused);
  EXPECT_FALSE(fake.held);

  frames(10, 100);
  EXPECT_DOUBLE_EQ(show_clock.elapsed_ms, 2000.0);
  EXPECT_NEAR(show_clock.frame_rate(), 10.0, 1e-9);  // 20 frames in 2 s of play
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"hold", "go"}));
}

TEST_F(Playback, ArrowsSeekPictureAndMusicToTheSamePlaceWithinTheShow) {
  struct Step {
    WPARAM key;
    double want_ms;
  };
  frames(30, 100);  // 3 s in
  // Starting at 3000 ms, each arrow moves 5000 ms: 8000, 13000, back to 8000 and 3000, then
  // clamped at 0 twice, then 5000.
  const Step steps[] = {{VK_RIGHT, 8000.0}, {VK_RIGHT, 13000.0}, {VK_LEFT, 8000.0},
                        {VK_LEFT, 3000.0},  {VK_LEFT, 0.0},      {VK_LEFT, 0.0},
                        {VK_RIGHT, 5000.0}};
  for (const Step& s : steps) {
    key(s.key);
    EXPECT_DOUBLE_EQ(show_clock.elapsed_ms, s.want_ms);
    EXPECT_DOUBLE_EQ(show_pos, s.want_ms / 232000.0);
    EXPECT_DOUBLE_EQ(fake.position, s.want_ms);
  }
  // The show goes on from there at the wall clock's pace.
  frames(1, 40);
  // 5000 ms plus the single 40 ms frame.
  EXPECT_DOUBLE_EQ(show_clock.elapsed_ms, 5040.0);

  // Near the end a seek stops at the end.
  show_clock.seek_to(230000.0);
  key(VK_RIGHT);
  EXPECT_DOUBLE_EQ(show_pos, 1.0);
  EXPECT_DOUBLE_EQ(fake.position, 232000.0);
}

TEST_F(Playback, FixedStepShowsSeekByWholeSteps) {
  // A fixed step of 1000/30 ms; start() is called again so the clock runs with that step.
  show_clock.fixed_step_ms = 1000.0 / 30.0;
  show_clock.start();
  // Each frame advances the clock by one step whatever the wall clock says, so 30 frames of 1 ms
  // each give 1000 ms. The right arrow then makes it 6000, and 30 more frames make it 7000.
  frames(30, 1);
  key(VK_RIGHT);
  EXPECT_NEAR(show_clock.elapsed_ms, 6000.0, 1e-9);
  frames(30, 1);
  EXPECT_NEAR(show_clock.elapsed_ms, 7000.0, 1e-9);
}

TEST_F(Playback, SeekingAPausedShowRedrawsItWithoutRunningTheClock) {
  frames(5, 100);
  key(VK_SPACE);
  const int before = presented;
  // While paused, a seek moves the clock from 500 to 5500 ms and presents one frame, but does not
  // count a frame.
  key(VK_RIGHT);
  EXPECT_EQ(presented, before + 1);
  EXPECT_EQ(show_clock.frames, 5);
  EXPECT_DOUBLE_EQ(show_clock.elapsed_ms, 5500.0);
  fake_now += 1000;
  key(VK_SPACE);
  // The 1000 ms spent paused are not counted, so one 100 ms frame reaches 5600.
  frames(1, 100);
  EXPECT_DOUBLE_EQ(show_clock.elapsed_ms, 5600.0);
}

TEST_F(Playback, AltEnterSwitchesFullScreenAndOtherKeysAreLeftAlone) {
  // The mode matches the window's 200 x 150 size, so leaving full screen should give back a client
  // area 200 wide.
  chosen_device.mode.dwWidth = 200;
  chosen_device.mode.dwHeight = 150;
  fullscreen = false;
  key(VK_RETURN, 0, WM_SYSKEYDOWN);
  EXPECT_TRUE(fullscreen);
  EXPECT_TRUE(is_window_fullscreen(window));
  key(VK_RETURN, KEY_REPEATED, WM_SYSKEYDOWN);  // held down: no flicker back and forth
  EXPECT_TRUE(fullscreen);
  key(VK_RETURN, 0, WM_SYSKEYDOWN);
  EXPECT_FALSE(fullscreen);
  EXPECT_FALSE(is_window_fullscreen(window));
  EXPECT_EQ(client_size(window).x, 200);

  key(VK_RETURN);  // Enter alone does nothing
  key('Q');
  EXPECT_FALSE(fullscreen);
  EXPECT_FALSE(paused);
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(Playback, WithoutSoundTheMusicIsNotTouched) {
  no_sound = true;
  // Without sound, pause and seek still act on the clock (the right arrow takes elapsed time from
  // 0 to 5000), but the music is never called.
  key(VK_SPACE);
  key(VK_RIGHT);
  key(VK_SPACE);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_DOUBLE_EQ(show_clock.elapsed_ms, 5000.0);
}

TEST_F(Playback, LoopingStartsTheShowAndItsMusicAgainAtTheEnd) {
  // 231950 + 100 = 232050 ms, which is past the end, so show_pos reaches 1.0.
  show_clock.seek_to(231950.0);
  frames(1, 100);
  ASSERT_GE(show_pos, 1.0);
  EXPECT_FALSE(restart_at_end());  // without --loop the show ends
  loop_show = true;
  EXPECT_TRUE(restart_at_end());
  EXPECT_DOUBLE_EQ(show_pos, 0.0);
  EXPECT_DOUBLE_EQ(fake.position, 0.0);
  frames(1, 100);
  EXPECT_DOUBLE_EQ(show_clock.elapsed_ms, 100.0);
  // The frame before the restart and the one after.
  EXPECT_EQ(show_clock.frames, 2);  // the report counts every frame of every round
}

TEST_F(Playback, StartingPartWayStartsTheMusicThereToo) {
  // A clock that starts part-way through makes music_play seek the music before playing it; with
  // offset 0 it only plays.
  show_clock.offset_ms = 42000.0;
  show_clock.start();
  music_play();
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"position 42000", "play"}));
  show_clock.offset_ms = 0.0;
  show_clock.start();
  fake.calls.clear();
  music_play();
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"play"}));
}

// ---------------------------------------------------------------- with the real sound system

namespace {

// The sound tests' way of hearing without a sound card: SDL's disk driver in real time.
class RealMusic : public ::testing::Test {
 protected:
  std::filesystem::path dir, previous_dir;
  void SetUp() override {
    // A directory per process, so that concurrent runs do not share one output file.
    dir = std::filesystem::temp_directory_path() / ("zf_music_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    previous_dir = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    // SDL's disk audio driver writes its output to out.raw instead of a sound card; 93 is the
    // driver's delay setting.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "93", 1);
    fake_now = 1000;
    set_tick_source([] { return fake_now; });
    set_frame_presenter([] {});
    show_clock = show_clock_record{};
    show_pos = 0.0;
    no_sound = false;
  }
  void TearDown() override {
    music_close();
    paused = false;
    // Switches later tests to SDL's dummy driver rather than leaving the disk driver in place.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::filesystem::current_path(previous_dir);
    std::filesystem::remove_all(dir);
    set_tick_source(nullptr);
    set_frame_presenter(nullptr);
    show_clock = show_clock_record{};
    show_pos = 0.0;
    music_stream = nullptr;
  }
};

}  // namespace

TEST_F(RealMusic, SeekingKeepsPictureAndMusicAtTheSamePlace) {
  const std::string maker = std::string(ZF_BINARY_DIR) + "/tests/e2e/make_test_mp3";
  // Writes a 30-second MP3 named in upper case into the current directory, which is the scratch
  // directory set in SetUp.
  ASSERT_EQ(std::system((maker + " FBY.MP3 30").c_str()), 0) << maker;
  // With the throwing handler, a failed open raises an exception instead of ending the process;
  // the previous handler is restored right after.
  fatal_handler previous = set_fatal_handler(throwing_fatal_handler);
  music_open();  // "fby.mp3", found in another case
  set_fatal_handler(previous);
  show_clock.offset_ms = 4000.0;
  show_clock.set_length(232.0);
  show_clock.start();
  music_play();
  // 200 ms of slack for the sound output has already consumed since play began.
  EXPECT_NEAR(sound().stream_get_position(music_stream), 4000.0, 200.0);

  // Paused, two 5-second seeks go from 4000 to 14000 ms; the music stays exactly there because
  // nothing plays.
  toggle_pause();
  seek_show_to(show_clock.elapsed_seconds() + SEEK_STEP_SECONDS);
  seek_show_to(show_clock.elapsed_seconds() + SEEK_STEP_SECONDS);
  EXPECT_DOUBLE_EQ(show_clock.elapsed_ms, 14000.0);
  EXPECT_NEAR(sound().stream_get_position(music_stream), 14000.0, 0.05);
  toggle_pause();
  // After resuming, one step back puts the clock at 9000 ms; the music may have run on by up to
  // 200 ms since.
  seek_show_to(show_clock.elapsed_seconds() - SEEK_STEP_SECONDS);
  const double music = sound().stream_get_position(music_stream);
  EXPECT_GE(music, 9000.0);
  EXPECT_LT(music, 9000.0 + 200.0);  // what the output took since
}
