// The set-up dialog's procedure, driven through the dialog host without a display.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

#include "app/shell.h"
#include "core/fatal_error.h"
#include "support/dx_double.h"

using namespace zf_test;

namespace {

// Capability mask for the single device that `driver()` below gives each scripted driver.
constexpr DWORD HW = D3DDEVCAPS_HWRASTERIZATION;

// Builds a scripted driver that carries one device named after the driver, with `HW` caps and 16-
// and 32-bit depth support. Each entry in `modes` is a width, height and bit count, so `{640, 480,
// 32}` is listed as "640x480x32". The third argument is the window flag that the tests below vary.
scripted_driver_spec driver(bool primary, const char* name, bool windowed,
                            std::vector<std::tuple<DWORD, DWORD, DWORD>> modes) {
  return {primary, name, windowed, std::move(modes), {{name, HW, DDBD_16 | DDBD_32}}};
}

// Fixture that installs the scripted DirectX system and a throwing fatal handler for each test. It
// resets the globals the dialog writes, then puts back the previous system and handler so other
// suites see them unchanged.
class SetupDialog : public ::testing::Test {
 protected:
  scripted_system system;
  dx_system* previous_system = nullptr;
  fatal_handler previous_handler = nullptr;
  // Steps for the current run. They are kept as a member because the captureless `before_loop`
  // lambda can reach them only through the context pointer.
  std::function<void(HWND)> actions;

  void SetUp() override {
    // The replaced system is kept so that `TearDown` can restore it.
    previous_system = set_dx_system(&system);
    // Fatal errors become `fatal_exception`, so a test can check the message of a dialog that
    // cannot open instead of the process ending.
    previous_handler = set_fatal_handler(throwing_fatal_handler);
    // The dialog writes `chosen_device`, `fullscreen` and `no_sound`. Clearing them keeps one
    // test's result from leaking into the next.
    chosen_device = device_info{};
    fullscreen = no_sound = false;
  }
  void TearDown() override {
    set_dx_system(previous_system);
    set_fatal_handler(previous_handler);
  }

  // Runs the dialog; `steps` act on it as a user would, then OK is pressed
  // unless the steps ended the dialog.
  INT_PTR run(std::function<void(HWND)> steps) {
    actions = std::move(steps);
    dialog_options o;
    o.interactive = false;
    o.context = this;
    // Captureless, so the fixture travels through `o.context` and is cast back here.
    o.before_loop = [](HWND dialog, void* context) {
      auto* self = static_cast<SetupDialog*>(context);
      // A null steps function, as in `run(nullptr)`, runs no steps at all.
      if (self->actions) self->actions(dialog);
    };
    // Returns the dialog's end code; the tests below expect 1 after OK and 0 after Cancel.
    return dialog_box(setup_dialog_template(), nullptr, setup_dialog_proc, o);
  }

  // Text of the mode list's current entry, read by the index that `CB_GETCURSEL` returns, for
  // example "640x480x32".
  static std::string selected_mode(HWND d) {
    return dlg_item_string(
        d, IDC_MODES, static_cast<int>(send_dlg_item_message(d, IDC_MODES, CB_GETCURSEL, 0, 0)));
  }
};

}  // namespace

// The cases pin the default mode. With 640x480x32 present it wins over a lower listed mode. With
// 640x480 only at 16 bits, 640x480x16 beats 800x600x32. With no 640x480 mode at all, the first
// entry, 1024x768x32, is taken.
TEST_F(SetupDialog, StartsFullScreenWithSoundOnTheDefaultMode) {
  struct Case {
    std::vector<std::tuple<DWORD, DWORD, DWORD>> modes;
    std::string want;
  };
  const Case cases[] = {
      {{{320, 200, 16}, {640, 480, 16}, {640, 480, 32}}, "640x480x32"},
      {{{320, 200, 16}, {640, 480, 16}, {800, 600, 32}}, "640x480x16"},
      {{{1024, 768, 32}, {800, 600, 16}}, "1024x768x32"},
  };
  for (const Case& c : cases) {
    // Each case replaces the driver list and opens a fresh dialog on the single primary driver at
    // device index 0.
    system.drivers = {driver(true, "HAL", false, c.modes)};
    run([&](HWND d) {
      EXPECT_EQ(selected_mode(d), c.want);
      EXPECT_EQ(is_dlg_button_checked(d, IDC_FULLSCREEN), BST_CHECKED);
      EXPECT_EQ(is_dlg_button_checked(d, IDC_WINDOWED), BST_UNCHECKED);
      EXPECT_EQ(is_dlg_button_checked(d, IDC_NO_SOUND), BST_UNCHECKED);
      EXPECT_EQ(send_dlg_item_message(d, IDC_DEVICES, CB_GETCURSEL, 0, 0), 0);
    });
  }
}

// A device that cannot render into a window ignores the Windowed click and keeps Full screen
// checked. That refusal also reaches `fullscreen` and `chosen_device` once OK is pressed.
TEST_F(SetupDialog, WindowedIsRefusedByADeviceThatCannotRenderIntoAWindow) {
  struct Case {
    bool can_window;
    UINT windowed_after_click;
  };
  for (const Case c : {Case{false, BST_UNCHECKED}, Case{true, BST_CHECKED}}) {
    system.drivers = {driver(true, "HAL", c.can_window, {{640, 480, 32}})};
    run([&](HWND d) {
      dialog_click(d, IDC_WINDOWED);
      EXPECT_EQ(is_dlg_button_checked(d, IDC_WINDOWED), c.windowed_after_click);
      // The two radio buttons are expected to be opposite, so Full screen must differ from what
      // Windowed is expected to be.
      EXPECT_NE(is_dlg_button_checked(d, IDC_FULLSCREEN), c.windowed_after_click);
    });
    // `run` ended with OK here, so the globals hold the dialog's final choice.
    EXPECT_EQ(fullscreen, !c.can_window);
    EXPECT_EQ(chosen_device.fullscreen, !c.can_window);
  }
}

TEST_F(SetupDialog, ChangingTheDeviceRefillsModesAndReturnsToFullScreen) {
  system.drivers = {driver(true, "First", true, {{640, 480, 32}, {800, 600, 32}}),
                    driver(false, "Second", true, {{1024, 768, 16}, {640, 480, 16}})};
  run([&](HWND d) {
    dialog_click(d, IDC_WINDOWED);
    dialog_click(d, IDC_NO_SOUND);
    // Mode index 1 on the first device is 800x600x32.
    dialog_select(d, IDC_MODES, 1);

    // The same device again changes nothing.
    dialog_select(d, IDC_DEVICES, 0);
    EXPECT_EQ(selected_mode(d), "800x600x32");
    EXPECT_EQ(is_dlg_button_checked(d, IDC_WINDOWED), BST_CHECKED);

    // Switching to the second device refills the mode list in that device's own order and picks
    // 640x480x16 by the default rule. It also moves Windowed back to Full screen.
    dialog_select(d, IDC_DEVICES, 1);
    EXPECT_EQ(send_dlg_item_message(d, IDC_MODES, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(dlg_item_string(d, IDC_MODES, 0), "1024x768x16");
    EXPECT_EQ(selected_mode(d), "640x480x16");
    EXPECT_EQ(is_dlg_button_checked(d, IDC_WINDOWED), BST_UNCHECKED);
    EXPECT_EQ(is_dlg_button_checked(d, IDC_FULLSCREEN), BST_CHECKED);
    EXPECT_EQ(is_dlg_button_checked(d, IDC_NO_SOUND), BST_CHECKED);  // keeps its state
  });
  // `selected_device` holds the device list index that the dialog stored.
  EXPECT_EQ(selected_device, 1);
}

TEST_F(SetupDialog, OkCopiesTheChosenDeviceModeAndFlags) {
  system.drivers = {driver(true, "First", true, {{640, 480, 32}}),
                    driver(false, "Second", true, {{1024, 768, 16}, {800, 600, 32}})};
  const INT_PTR result = run([&](HWND d) {
    // The device is picked first because a device change refills the mode list and resets
    // Windowed. Index 1 of the second device's modes is 800x600x32.
    dialog_select(d, IDC_DEVICES, 1);
    dialog_select(d, IDC_MODES, 1);
    dialog_click(d, IDC_WINDOWED);
    dialog_click(d, IDC_NO_SOUND);
  });
  // 1 is OK's end code.
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(chosen_device.name, "Second");
  EXPECT_EQ(chosen_device.mode.dwWidth, 800u);
  EXPECT_EQ(chosen_device.mode.dwHeight, 600u);
  EXPECT_EQ(chosen_device.mode.ddpfPixelFormat.dwRGBBitCount, 32u);
  // Only the primary driver renders into a window: "Windowed" was refused.
  EXPECT_EQ(chosen_device.fullscreen, 1);
  EXPECT_TRUE(fullscreen);
  EXPECT_TRUE(no_sound);
  // The copy's guid pointers point into the copy, not into the list.
  EXPECT_EQ(chosen_device.driver_guid_ptr, &chosen_device.driver_guid);
  EXPECT_EQ(chosen_device.device_guid_ptr, &chosen_device.device_guid);
}

TEST_F(SetupDialog, CancelEndsWithZeroAndNoDevicesIsFatal) {
  system.drivers = {driver(true, "HAL", true, {{640, 480, 32}})};
  // Clicking Cancel inside the steps ends the dialog, so no OK follows, and the end code is 0.
  EXPECT_EQ(run([](HWND d) { dialog_click(d, IDCANCEL); }), 0);

  // With no drivers, the throwing handler from `SetUp` turns the fatal error into an exception
  // carrying its message.
  system.drivers = {};
  try {
    run(nullptr);
    ADD_FAILURE() << "the dialog opened without devices";
  } catch (const fatal_exception& e) {
    EXPECT_STREQ(e.what(), "No DirectX drivers present");
  }
}

// `find_mode` returns the index of the device's mode that matches width, height and bit count
// together. It returns -1 when any one of them differs, as 800x600x16 and 640x481x16 show.
TEST_F(SetupDialog, FindModeMatchesAllThreeValues) {
  system.drivers = {driver(true, "HAL", false, {{640, 480, 16}, {640, 480, 32}, {800, 600, 32}})};
  device_info* list = nullptr;
  // `enumerate_devices` fills `list` and returns the device count, here one for the one driver.
  ASSERT_EQ(enumerate_devices(&list), 1);
  EXPECT_EQ(find_mode(list, 0, 640, 480, 32), 1);
  EXPECT_EQ(find_mode(list, 0, 800, 600, 32), 2);
  EXPECT_EQ(find_mode(list, 0, 800, 600, 16), -1);
  EXPECT_EQ(find_mode(list, 0, 640, 481, 16), -1);
}

// ---------------------------------------------------------------- layout and keyboard

TEST(SetupDialogLayout, EveryLabelAndButtonIsWideEnoughForItsTextInTheDialogFont) {
  // Widths are measured with the font chosen for the template's point size. The file check makes
  // sure that font is DejaVuSans, so the widths are judged against a known face.
  const dialog_font_metrics font = dialog_font(setup_dialog_template().point_size);
  EXPECT_NE(font.file.find("DejaVuSans.ttf"), std::string::npos) << font.file;
  int checked = 0;
  for (const control_box& b : dialog_layout(setup_dialog_template())) {
    // Combo boxes are left out; only labels and buttons are measured against their text.
    if (b.kind == control_kind::combo) continue;
    SCOPED_TRACE(b.text);
    EXPECT_GT(b.needed_width, 0);
    EXPECT_LE(b.needed_width, b.width);
    // One line of text fits the control's height (to the pixel the font rounds to).
    EXPECT_LE(font.base_y, b.height + 1);
    ++checked;
  }
  // The template is expected to hold eight labels and buttons. A different count means controls
  // changed without this test noticing.
  EXPECT_EQ(checked, 8);
}

namespace {

// One `WM_COMMAND`, stored as control id and notification code. The defaulted `==` lets whole logs
// be compared with `EXPECT_EQ`.
struct command {
  int id;
  UINT notification;
  bool operator==(const command&) const = default;
};
// Shared log filled by `spying_proc`. `run_keys` clears it, and tests clear it between phases so
// each check sees only its own commands.
std::vector<command> commands;

// The set-up procedure, with every command it receives written down.
INT_PTR spying_proc(HWND dialog, UINT message, WPARAM w, LPARAM l) {
  // `WM_COMMAND` packs the control id in the low word of `wParam` and the notification code in the
  // high word.
  if (message == WM_COMMAND) commands.push_back({static_cast<int>(loword(w)), hiword(w)});
  return setup_dialog_proc(dialog, message, w, l);
}

// Lets gtest print commands when a log comparison fails.
std::ostream& operator<<(std::ostream& os, const command& c) {
  return os << "{" << c.id << ", " << c.notification << "}";
}

// Same dialog as `SetupDialog`, but driven through `spying_proc` so every command is logged, with
// two fixed drivers. First offers 640x480x32 and 800x600x32; Second offers 1024x768x16 and
// 640x480x16.
class DialogKeys : public SetupDialog {
 protected:
  // `interactive` stays false except in the desktop-events test, which runs the real modal loop.
  INT_PTR run_keys(std::function<void(HWND)> steps, bool interactive = false) {
    actions = std::move(steps);
    commands.clear();
    dialog_options o;
    o.interactive = interactive;
    o.context = this;
    o.before_loop = [](HWND dialog, void* context) {
      auto* self = static_cast<DialogKeys*>(context);
      if (self->actions) self->actions(dialog);
    };
    return dialog_box(setup_dialog_template(), nullptr, spying_proc, o);
  }
  void SetUp() override {
    // The base `SetUp` resets the globals and installs the scripted system; the drivers are then
    // set on that system.
    SetupDialog::SetUp();
    system.drivers = {driver(true, "First", true, {{640, 480, 32}, {800, 600, 32}}),
                      driver(false, "Second", true, {{1024, 768, 16}, {640, 480, 16}})};
  }
};

}  // namespace

// Focus starts on the device list, and seven Tabs wrap back to it. A true third argument to
// `dialog_key` makes it Shift+Tab, which walks backwards.
TEST_F(DialogKeys, TabWalksTheControlsInReadingOrderBothWays) {
  run_keys([](HWND d) {
    const int forward[] = {IDC_MODES, IDC_FULLSCREEN, IDC_WINDOWED, IDC_NO_SOUND,
                           IDOK,      IDCANCEL,       IDC_DEVICES};
    EXPECT_EQ(dialog_focus(d), IDC_DEVICES);
    for (const int id : forward) {
      dialog_key(d, VK_TAB);
      EXPECT_EQ(dialog_focus(d), id);
    }
    dialog_key(d, VK_TAB, true);
    EXPECT_EQ(dialog_focus(d), IDCANCEL);
    dialog_key(d, VK_TAB, true);
    EXPECT_EQ(dialog_focus(d), IDOK);
    // Cancel ends the dialog here, so the host presses no OK, which the check after the run
    // confirms.
    dialog_click(d, IDCANCEL);
  });
  EXPECT_TRUE(std::find(commands.begin(), commands.end(), command{IDOK, BN_CLICKED}) ==
              commands.end());
}

TEST_F(DialogKeys, ListsOpenAndChooseWithTheKeyboardAsTheProcedureExpects) {
  const INT_PTR result = run_keys([](HWND d) {
    // Down on the closed device list takes the next device: the mode list follows. Up goes
    // back (the second device cannot play in a window).
    dialog_key(d, VK_DOWN);
    EXPECT_EQ(selected_mode(d), "640x480x16");
    dialog_key(d, VK_DOWN);  // already the last
    dialog_key(d, VK_UP);
    EXPECT_EQ(selected_mode(d), "640x480x32");
    // Each arrow on the closed device list logs `SELCHANGE` then `CLOSEUP`. Only two pairs appear,
    // so the second Down at the last device logged nothing.
    EXPECT_EQ(commands, (std::vector<command>{{IDC_DEVICES, CBN_SELCHANGE},
                                              {IDC_DEVICES, CBN_CLOSEUP},
                                              {IDC_DEVICES, CBN_SELCHANGE},
                                              {IDC_DEVICES, CBN_CLOSEUP}}));
    commands.clear();

    // Space opens the mode list; the arrows stop at its ends; Enter takes the entry.
    dialog_key(d, VK_TAB);
    dialog_key(d, VK_SPACE);
    EXPECT_EQ(dialog_open_list(d), IDC_MODES);
    // The open list highlights the current entry, index 0, which is 640x480x32 on the first
    // device.
    EXPECT_EQ(dialog_list_highlight(d), 0);
    dialog_key(d, VK_DOWN);
    dialog_key(d, VK_DOWN);
    // Two Downs on a two-entry list stop at index 1.
    EXPECT_EQ(dialog_list_highlight(d), 1);
    dialog_key(d, VK_RETURN);
    EXPECT_EQ(dialog_open_list(d), 0);
    EXPECT_EQ(selected_mode(d), "800x600x32");
    EXPECT_EQ(commands,
              (std::vector<command>{{IDC_MODES, CBN_SELCHANGE}, {IDC_MODES, CBN_CLOSEUP}}));
    commands.clear();

    // Alt+Down opens it too; Escape closes the list, not the dialog.
    dialog_key(d, VK_DOWN, false, true);
    EXPECT_EQ(dialog_open_list(d), IDC_MODES);
    dialog_key(d, VK_UP);
    dialog_key(d, VK_ESCAPE);
    EXPECT_EQ(dialog_open_list(d), 0);
    EXPECT_EQ(selected_mode(d), "800x600x32");
    // Escape logs only `CLOSEUP`, so the highlight moved by Up is dropped and 800x600x32 stays
    // selected.
    EXPECT_EQ(commands, (std::vector<command>{{IDC_MODES, CBN_CLOSEUP}}));
    commands.clear();

    // Space on a radio button and the check box; the arrows move between the radio buttons.
    dialog_key(d, VK_TAB);
    dialog_key(d, VK_TAB);
    dialog_key(d, VK_SPACE);
    EXPECT_EQ(is_dlg_button_checked(d, IDC_WINDOWED), BST_CHECKED);
    // Up moves focus to Full screen and checks it, logging a click; Down then returns to Windowed
    // and checks it again.
    dialog_key(d, VK_UP);
    EXPECT_EQ(dialog_focus(d), IDC_FULLSCREEN);
    EXPECT_EQ(is_dlg_button_checked(d, IDC_FULLSCREEN), BST_CHECKED);
    dialog_key(d, VK_DOWN);
    // Tab reaches No sound, and Space toggles it on.
    dialog_key(d, VK_TAB);
    dialog_key(d, VK_SPACE);
    EXPECT_EQ(commands, (std::vector<command>{{IDC_WINDOWED, BN_CLICKED},
                                              {IDC_FULLSCREEN, BN_CLICKED},
                                              {IDC_WINDOWED, BN_CLICKED},
                                              {IDC_NO_SOUND, BN_CLICKED}}));
    // Enter anywhere but on a button is OK.
    dialog_key(d, VK_RETURN);
  });
  // The final state is the first device, 800x600, windowed and no sound, ended by OK.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(commands.back(), (command{IDOK, BN_CLICKED}));
  EXPECT_STREQ(chosen_device.name, "First");
  EXPECT_EQ(chosen_device.mode.dwWidth, 800u);
  EXPECT_FALSE(fullscreen);
  EXPECT_TRUE(no_sound);
}

// Counting Tabs from the device list (mode list, Full screen, Windowed, No sound, OK, Cancel),
// five reach OK and six reach Cancel. Enter or Space on a focused button presses that button.
TEST_F(DialogKeys, EnterPressesTheFocusedButtonAndEscapeCancels) {
  struct Case {
    std::vector<WPARAM> keys;
    INT_PTR result;
  };
  const Case cases[] = {
      {{VK_RETURN}, 1},
      {{VK_ESCAPE}, 0},
      {{VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_RETURN}, 0},  // Cancel has the focus
      {{VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_SPACE}, 0},
      {{VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_SPACE}, 1},  // OK has the focus
  };
  for (const Case& c : cases) {
    const INT_PTR result = run_keys([&](HWND d) {
      for (const WPARAM k : c.keys) dialog_key(d, k);
    });
    // The key count tells which case failed.
    EXPECT_EQ(result, c.result) << c.keys.size();
  }
}

TEST_F(DialogKeys, DesktopKeyEventsReachTheProcedureThroughTheModalLoop) {
  // The real loop on SDL's off-screen display: the keys arrive as the desktop sends them.
  const INT_PTR result = run_keys(
      [](HWND) {
        // The video subsystem started inside the steps provides SDL's event queue. Because
        // `interactive` is true, the modal loop later reads the pushed keys: three Tabs reach
        // Windowed, Space clicks it, and Enter presses OK.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
        for (const SDL_Keycode key : {SDLK_TAB, SDLK_TAB, SDLK_TAB, SDLK_SPACE, SDLK_RETURN}) {
          SDL_Event e{};
          e.type = SDL_KEYDOWN;
          e.key.keysym.sym = key;
          SDL_PushEvent(&e);
        }
      },
      true);
  EXPECT_EQ(result, 1);
  // Tabs and focus moves log no commands, so only the two clicks appear.
  EXPECT_EQ(commands, (std::vector<command>{{IDC_WINDOWED, BN_CLICKED}, {IDOK, BN_CLICKED}}));
  EXPECT_FALSE(fullscreen);
}
