// The modal dialog host: controls from a template in dialog units, drawn with
// ImGui on an SDL renderer, driving the dialog procedure with WM_INITDIALOG and
// WM_COMMAND.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/win_internal.h"

// Live state of one control, beside its template entry. Entries keep template order, so an index
// here matches the same index in the boxes built by dialog_layout and in the tab order.
struct control_state {
  dialog_control control;
  bool checked = false;
  std::vector<std::string> items;  // combo entries
  // Starts as CB_ERR (no selection). send_dlg_item_message keeps it either CB_ERR or a valid index
  // into items.
  int selection = CB_ERR;          // combo selection
};

// One modal dialog. It is reached through the window record's dialog pointer, so every helper
// below takes the HWND handed to the procedure.
struct dialog_state {
  const dialog_template* tpl = nullptr;
  DLGPROC proc = nullptr;
  std::vector<control_state> controls;
  // Set by end_dialog. Once true, send_command stops notifying the procedure and the modal loop
  // exits after the current event.
  bool ended = false;
  INT_PTR result = 0;
  int focus = -1;     // index into controls of the keyboard focus
  // At most one list is open at a time. -1 when closed.
  int open = -1;      // index into controls of the combo box whose list is open
  // Only meaningful while open >= 0; dialog_list_highlight reports -1 otherwise.
  int highlight = 0;  // entry under the keyboard in the open list
  bool scroll_to_highlight = false;
};

namespace {

// A null handle yields null, and every public helper then does nothing or returns its empty value.
dialog_state* state_of(HWND dialog) { return dialog ? dialog->dialog : nullptr; }

// Linear search by id. With duplicate ids, the first control in template order wins.
control_state* find_control(HWND dialog, int id) {
  dialog_state* d = state_of(dialog);
  if (!d) return nullptr;
  for (control_state& c : d->controls)
    if (c.control.id == id) return &c;
  return nullptr;
}

// Commands are dropped after end_dialog, so a procedure that ends the dialog is not called again
// for the rest of that click or key.
void send_command(HWND dialog, int id, UINT notification) {
  dialog_state* d = state_of(dialog);
  if (d && d->proc && !d->ended)
    d->proc(dialog, WM_COMMAND, make_wparam(static_cast<UINT>(id), notification), 0);
}

// Static text is skipped by tab order and never becomes the focus.
bool takes_focus(const control_state& c) { return c.control.kind != control_kind::static_text; }

bool is_button(const control_state& c) {
  return c.control.kind == control_kind::default_button || c.control.kind == control_kind::button;
}

// The focusable controls in reading order: top to bottom, then left to right.
std::vector<int> tab_order(const dialog_state& d) {
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(d.controls.size()); ++i)
    if (takes_focus(d.controls[i])) order.push_back(i);
  // stable_sort keeps template order for controls at the same x and y.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const dialog_control &ca = d.controls[a].control, &cb = d.controls[b].control;
    return ca.y != cb.y ? ca.y < cb.y : ca.x < cb.x;
  });
  return order;
}

// Does not notify the procedure. Opening is silent, and only close_list or dialog_select send
// combo notifications.
void open_list(dialog_state& d, int index) {
  d.open = index;
  const control_state& c = d.controls[index];
  // The highlight starts on the current selection, or on entry 0 when there is none.
  d.highlight = c.selection >= 0 ? c.selection : 0;
  d.scroll_to_highlight = true;
}

// Closes the open list; with `take` the highlighted entry becomes the selection.
void close_list(HWND dialog, bool take) {
  dialog_state* d = state_of(dialog);
  if (!d || d->open < 0) return;
  control_state& c = d->controls[d->open];
  // Cleared before notifying, so the procedure already sees the list closed.
  d->open = -1;
  // With take but no valid highlight (for example an empty list), it falls back to CBN_CLOSEUP
  // alone. dialog_select sends CBN_SELCHANGE and then CBN_CLOSEUP.
  if (take && d->highlight >= 0 && d->highlight < static_cast<int>(c.items.size()))
    dialog_select(dialog, c.control.id, d->highlight);
  else
    send_command(dialog, c.control.id, CBN_CLOSEUP);
}

// The radio button before or after `index` in template order, wrapping; -1 when it is alone.
int next_radio(const dialog_state& d, int index, int step) {
  const int n = static_cast<int>(d.controls.size());
  for (int k = 1; k < n; ++k) {
    // Double modulo keeps negative steps in range. With n = 5, index = 1, step = -1, k = 2: ((1 -
    // 2) % 5 + 5) % 5 = 4. All radios count as one group, whatever their position.
    const int i = ((index + step * k) % n + n) % n;
    if (d.controls[i].control.kind == control_kind::radio) return i;
  }
  return -1;
}

// ---------------------------------------------------------------- drawing

void draw_focus_frame() {
  // Drawn around the last item submitted, one pixel outside vertically and two horizontally.
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddRect(ImVec2(a.x - 2, a.y - 1), ImVec2(b.x + 2, b.y + 1),
                                      IM_COL32(40, 40, 40, 255));
}

// Screen rectangle for the open combo list. It is drawn as its own window after the dialog window
// ends.
struct list_place {
  ImVec2 pos;
  float width, height;
};

// Draws the controls; returns where the open list goes (height 0 when none is open).
list_place draw_controls(HWND dialog, const std::vector<control_box>& boxes, float font_size) {
  dialog_state* d = state_of(dialog);
  list_place list{ImVec2(0, 0), 0, 0};
  // A click can end the dialog through the procedure, and then the remaining controls are not
  // drawn this frame.
  for (size_t i = 0; i < d->controls.size() && !d->ended; ++i) {
    control_state& c = d->controls[i];
    // boxes comes from dialog_layout over the same template, so it is parallel to controls.
    const control_box& b = boxes[i];
    const int index = static_cast<int>(i);
    const bool focused = d->focus == index;
    ImGui::PushID(index);
    switch (b.kind) {
      case control_kind::default_button:
      case control_kind::button: {
        ImGui::SetCursorPos(ImVec2(static_cast<float>(b.x), static_cast<float>(b.y)));
        const bool is_default = b.kind == control_kind::default_button;
        if (is_default) ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
        const bool pressed = ImGui::Button(
            b.text, ImVec2(static_cast<float>(b.width), static_cast<float>(b.height)));
        if (is_default) ImGui::PopStyleVar();
        if (focused) draw_focus_frame();
        // Focus moves before the click, so the procedure sees the clicked control as focused.
        if (pressed) {
          d->focus = index;
          dialog_click(dialog, b.id);
        }
        break;
      }
      case control_kind::radio:
      case control_kind::check: {
        // The box is one line high, centred in the control's height.
        ImGui::SetCursorPos(
            ImVec2(static_cast<float>(b.x), b.y + std::max(0.0f, (b.height - font_size) / 2)));
        // Zero frame padding keeps the box one line high, matching the centring above.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(dialog_style::box_text_gap, 0));
        bool clicked;
        if (b.kind == control_kind::radio) {
          // RadioButton only reports the click. The checked state changes in dialog_click, which
          // also unchecks the other radios.
          clicked = ImGui::RadioButton(b.text, c.checked);
        } else {
          // The template's width shows only the box; its text stays unseen.
          bool value = c.checked;
          // A copy is passed so ImGui's own toggle is thrown away. dialog_click does the one
          // toggle.
          clicked = ImGui::Checkbox("##box", &value);
        }
        ImGui::PopStyleVar(2);
        if (focused) draw_focus_frame();
        if (clicked) {
          d->focus = index;
          dialog_click(dialog, b.id);
        }
        break;
      }
      case control_kind::static_text:
        ImGui::SetCursorPos(ImVec2(static_cast<float>(b.x), static_cast<float>(b.y)));
        ImGui::PushTextWrapPos(static_cast<float>(b.x + b.width));
        ImGui::TextUnformatted(b.text);
        ImGui::PopTextWrapPos();
        break;
      case control_kind::combo: {
        // The closed box is one line with a frame; the template's height includes the list.
        const float box_h = std::min(static_cast<float>(b.height), font_size + 6.0f);
        const float arrow_w = box_h;
        ImGui::SetCursorPos(ImVec2(static_cast<float>(b.x), static_cast<float>(b.y)));
        const char* preview = (c.selection >= 0 && c.selection < static_cast<int>(c.items.size()))
                                  ? c.items[c.selection].c_str()
                                  : "";
        const ImGuiStyle& style = ImGui::GetStyle();
        ImGui::PushStyleColor(ImGuiCol_Button, style.Colors[ImGuiCol_FrameBg]);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, style.Colors[ImGuiCol_FrameBgHovered]);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, style.Colors[ImGuiCol_FrameBgActive]);
        ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        // The "##box" suffix keeps the button's ID the same while the visible preview text
        // changes.
        std::string label = std::string(preview) + "##box";
        bool pressed = ImGui::Button(label.c_str(), ImVec2(b.width - arrow_w, box_h));
        const ImVec2 box_min = ImGui::GetItemRectMin();
        // The arrow button sits flush against the text box, with zero item spacing pushed above.
        ImGui::SameLine(0, 0);
        // Vertical padding that makes the arrow button box_h tall, like the text part.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(style.FramePadding.x, (box_h - font_size) / 2));
        pressed |= ImGui::ArrowButton("##arrow", ImGuiDir_Down);
        // Pops the button alignment, item spacing and arrow padding pushed above.
        ImGui::PopStyleVar(3);
        ImGui::PopStyleColor(3);
        if (focused) {
          const ImVec2 end = ImGui::GetItemRectMax();
          ImGui::GetWindowDrawList()->AddRect(ImVec2(box_min.x - 2, box_min.y - 1),
                                              ImVec2(end.x + 2, end.y + 1),
                                              IM_COL32(40, 40, 40, 255));
        }
        if (d->open == index) {
          // Rows that fit below the box. For example, with b.height 100 and font_size 13, box_h =
          // 19, so rows = (100 - 19) / 13 = 6. With 3 items, shown = 3 and the list is 3 × 13 + 4
          // = 43 pixels high.
          const int rows = std::max(1, static_cast<int>((b.height - box_h) / font_size));
          const int shown = std::min(rows, std::max(1, static_cast<int>(c.items.size())));
          list = list_place{ImVec2(box_min.x, box_min.y + box_h), static_cast<float>(b.width),
                            shown * font_size + 4.0f};
        }
        if (pressed) {
          d->focus = index;
          // A second press on the open combo closes it without taking the highlight. The early
          // return skips the PopID at the loop's end, so it is popped here, and the rest of the
          // controls wait for the next frame.
          if (d->open == index) {
            ImGui::PopID();
            close_list(dialog, false);
            return list_place{ImVec2(0, 0), 0, 0};
          }
          // Pressing another combo closes the first list untaken before opening this one.
          if (d->open >= 0) close_list(dialog, false);
          open_list(*d, index);
        }
        break;
      }
    }
    ImGui::PopID();
  }
  return list;
}

void draw_open_list(HWND dialog, const list_place& place) {
  dialog_state* d = state_of(dialog);
  // A zero height means the list was closed or never placed this frame.
  if (d->ended || d->open < 0 || place.height <= 0) return;
  control_state& c = d->controls[d->open];
  ImGui::SetNextWindowPos(place.pos);
  ImGui::SetNextWindowSize(ImVec2(place.width, place.height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(2, 2));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  // A separate top-level window, so it draws over the full-size dialog window, which is flagged
  // not to come to the front.
  ImGui::Begin("##list", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse);
  int chosen = -1;
  for (int i = 0; i < static_cast<int>(c.items.size()); ++i) {
    if (ImGui::Selectable(c.items[i].c_str(), i == d->highlight)) chosen = i;
    // Scrolls to the highlight only on the frame after it changed, and the flag is then cleared.
    if (i == d->highlight && d->scroll_to_highlight) ImGui::SetScrollHereY();
  }
  d->scroll_to_highlight = false;
  // Evaluated while the list window is current: a click anywhere outside it closes the list
  // untaken.
  const bool outside = ImGui::IsMouseClicked(0) &&
                       !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  ImGui::End();
  ImGui::PopStyleVar(3);
  if (chosen >= 0) {
    d->highlight = chosen;
    close_list(dialog, true);
  } else if (outside) {
    close_list(dialog, false);
  }
}

// Keys the dialog handles, mapped to virtual-key codes. Any other key gives 0 and is ignored by
// the event loop.
WPARAM key_of(SDL_Keycode key) {
  switch (key) {
    case SDLK_TAB:
      return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return VK_RETURN;
    case SDLK_ESCAPE:
      return VK_ESCAPE;
    case SDLK_SPACE:
      return VK_SPACE;
    case SDLK_LEFT:
      return VK_LEFT;
    case SDLK_UP:
      return VK_UP;
    case SDLK_RIGHT:
      return VK_RIGHT;
    case SDLK_DOWN:
      return VK_DOWN;
    case SDLK_F4:
      return VK_F4;
    default:
      return 0;
  }
}

// Runs frames until the dialog is ended. Returns -1 when no window or renderer can be made,
// otherwise the result given to end_dialog.
INT_PTR run_modal(HWND dialog) {
  dialog_state* d = state_of(dialog);
  const dialog_template& t = *d->tpl;
  const dialog_font_metrics metrics = dialog_font(t.point_size);
  const std::vector<control_box> boxes = dialog_layout(t);
  SDL_Window* window = SDL_CreateWindow(t.caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        dialog_x(metrics, t.width), dialog_y(metrics, t.height), 0);
  if (!window) return -1;
  dialog->sdl = window;
  if (HICON icon = load_icon(102)) apply_icon(dialog, icon);
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  // Falls back to the software renderer when no accelerated one can be created.
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    SDL_DestroyWindow(window);
    dialog->sdl = nullptr;
    return -1;
  }

  IMGUI_CHECKVERSION();
  ImFont* font = nullptr;
  ImGuiContext* context = ImGui::CreateContext(dialog_font_atlas(t.point_size, &font));
  // No settings file is read or written.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().FontDefault = font;
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0.0f;
  style.FrameBorderSize = 1.0f;
  style.FramePadding = ImVec2(dialog_style::button_padding_x, 2.0f);
  // Same colour as the renderer clear colour below, so no seam shows around the ImGui window.
  style.Colors[ImGuiCol_WindowBg] = ImVec4(236 / 255.0f, 233 / 255.0f, 216 / 255.0f, 1.0f);
  ImGui_ImplSDL2_InitForSDLRenderer(window);
  ImGui_ImplSDLRenderer_Init(renderer);

  while (!d->ended) {
    SDL_Event e;
    // Stops taking events once the dialog has ended; later events stay queued.
    while (SDL_PollEvent(&e) && !d->ended) {
      ImGui_ImplSDL2_ProcessEvent(&e);
      const bool close = e.type == SDL_QUIT ||
                         (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
      if (close) {
        // Closing the window acts like pressing Cancel: the procedure decides whether to end the
        // dialog.
        send_command(dialog, IDCANCEL, BN_CLICKED);
      } else if (e.type == SDL_KEYDOWN) {
        const WPARAM key = key_of(e.key.keysym.sym);
        const Uint16 mod = e.key.keysym.mod;
        if (key) dialog_key(dialog, key, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0);
      }
    }
    // Ended during event handling: no further frame is drawn.
    if (d->ended) break;

    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    const list_place list = draw_controls(dialog, boxes, metrics.pixel_size);
    ImGui::End();
    // After the dialog window ends, so the list window is submitted last.
    draw_open_list(dialog, list);
    ImGui::Render();
    SDL_SetRenderDrawColor(renderer, 236, 233, 216, 255);
    SDL_RenderClear(renderer);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(renderer);
    // Pauses about 10 ms between frames, so the loop does not spin.
    SDL_Delay(10);
  }

  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  // The font atlas belongs to the dialog_font cache and is shared with this context, so it
  // outlives the context.
  ImGui::DestroyContext(context);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  dialog->sdl = nullptr;
  return d->result;
}

}  // namespace

// Builds the state, runs WM_INITDIALOG, then either returns at once, presses OK without a window,
// or runs the modal loop.
INT_PTR dialog_box(const dialog_template& tpl, HWND, DLGPROC proc, const dialog_options& options) {
  // The state and window record are not freed here; the record is only marked destroyed on return.
  auto* d = new dialog_state();  // kept: handles given to the procedure stay valid
  d->tpl = &tpl;
  d->proc = proc;
  for (const dialog_control& c : tpl.controls) {
    control_state state;
    state.control = c;
    d->controls.push_back(std::move(state));
  }
  // First focusable control in reading order. The focus stays -1 when every control is static
  // text.
  const std::vector<int> order = tab_order(*d);
  if (!order.empty()) d->focus = order.front();

  auto* w = new window_record();
  w->dialog = d;
  all_windows().push_back(w);

  proc(w, WM_INITDIALOG, 0, 0);
  // before_loop runs only if WM_INITDIALOG did not already end the dialog.
  if (!d->ended && options.before_loop) options.before_loop(w, options.context);

  INT_PTR result;
  if (d->ended) {
    result = d->result;
  } else if (!options.interactive) {
    // Non-interactive: acts as if OK were clicked. The result is 0 when the procedure does not end
    // the dialog in response.
    dialog_click(w, IDOK);
    result = d->ended ? d->result : 0;
  } else {
    // Starts SDL video only when it is not already running. On failure, -1 is returned with the
    // record marked destroyed.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      w->destroyed = true;
      return -1;
    }
    result = run_modal(w);
  }
  w->destroyed = true;
  return result;
}

void end_dialog(HWND dialog, INT_PTR result) {
  if (dialog_state* d = state_of(dialog)) {
    d->ended = true;
    d->result = result;
  }
}

// Only combo messages are handled. An unknown id gives CB_ERR, and any other message gives 0.
LRESULT send_dlg_item_message(HWND dialog, int id, UINT message, WPARAM w, LPARAM l) {
  control_state* c = find_control(dialog, id);
  if (!c) return CB_ERR;
  const int count = static_cast<int>(c->items.size());
  switch (message) {
    case CB_ADDSTRING:
      // Returns the count before the append, which is the new entry's index. A null string is
      // stored as an empty entry.
      c->items.emplace_back(l ? reinterpret_cast<const char*>(l) : "");
      return count;
    case CB_RESETCONTENT:
      c->items.clear();
      c->selection = CB_ERR;
      return 0;
    case CB_SETCURSEL: {
      const int index = static_cast<int>(static_cast<intptr_t>(w));
      // Out-of-range indices, including -1, clear the selection and return CB_ERR.
      c->selection = (index >= 0 && index < count) ? index : CB_ERR;
      return c->selection;
    }
    case CB_GETCURSEL:
      return c->selection;
    case CB_GETCOUNT:
      return count;
    default:
      return 0;
  }
}

void check_dlg_button(HWND dialog, int id, UINT state) {
  // Any state other than BST_CHECKED unchecks the button.
  if (control_state* c = find_control(dialog, id)) c->checked = state == BST_CHECKED;
}

// An unknown id reads as unchecked.
UINT is_dlg_button_checked(HWND dialog, int id) {
  control_state* c = find_control(dialog, id);
  return c && c->checked ? BST_CHECKED : BST_UNCHECKED;
}

// An unknown id or out-of-range index gives an empty string.
std::string dlg_item_string(HWND dialog, int id, int index) {
  control_state* c = find_control(dialog, id);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return {};
  return c->items[index];
}

// The same path serves mouse clicks, Space, Enter on a button, radio arrows and the
// non-interactive OK.
void dialog_click(HWND dialog, int id) {
  dialog_state* d = state_of(dialog);
  control_state* c = find_control(dialog, id);
  if (!d || !c) return;
  // Every radio in the dialog is unchecked, not just nearby ones, then the clicked one is checked.
  // Clicking a checked radio keeps it checked.
  if (c->control.kind == control_kind::radio) {
    for (control_state& other : d->controls)
      if (other.control.kind == control_kind::radio) other.checked = false;
    c->checked = true;
  } else if (c->control.kind == control_kind::check) {
    c->checked = !c->checked;
  }
  send_command(dialog, id, BN_CLICKED);
}

// Ignores invalid indices without notifying. Otherwise, it stores the selection before sending, so
// the procedure can read it with CB_GETCURSEL.
void dialog_select(HWND dialog, int id, int index) {
  control_state* c = find_control(dialog, id);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return;
  c->selection = index;
  send_command(dialog, id, CBN_SELCHANGE);
  send_command(dialog, id, CBN_CLOSEUP);
}

void dialog_key(HWND dialog, WPARAM key, bool shift, bool alt) {
  dialog_state* d = state_of(dialog);
  if (!d || d->ended) return;

  // While a list is open it takes the keys. Only Tab goes on to the normal handling below.
  if (d->open >= 0) {
    const int count = static_cast<int>(d->controls[d->open].items.size());
    switch (key) {
      case VK_UP:
      case VK_DOWN:
        // Alt+Up or Alt+Down closes the list, taking the highlight.
        if (alt) {
          close_list(dialog, true);
        } else if (count > 0) {
          // Clamped at both ends, without wrapping.
          d->highlight = std::clamp(d->highlight + (key == VK_DOWN ? 1 : -1), 0, count - 1);
          d->scroll_to_highlight = true;
        }
        return;
      case VK_RETURN:
      case VK_F4:
        close_list(dialog, true);
        return;
      case VK_ESCAPE:
        close_list(dialog, false);
        return;
      case VK_TAB:
        close_list(dialog, true);
        // The highlight is taken, then focus moves as for a normal Tab.
        break;  // and move on
      default:
        return;
    }
  }

  // The focus may be -1, so the key handling below must allow for no control.
  control_state* focused = d->focus >= 0 && d->focus < static_cast<int>(d->controls.size())
                               ? &d->controls[d->focus]
                               : nullptr;
  switch (key) {
    case VK_ESCAPE:
      send_command(dialog, IDCANCEL, BN_CLICKED);
      return;
    case VK_RETURN:
      // Enter presses the focused button, or the default IDOK when another kind of control (or
      // none) has focus.
      if (focused && is_button(*focused))
        dialog_click(dialog, focused->control.id);
      else
        send_command(dialog, IDOK, BN_CLICKED);
      return;
    case VK_TAB: {
      const std::vector<int> order = tab_order(*d);
      if (order.empty()) return;
      const auto at = std::find(order.begin(), order.end(), d->focus);
      const int n = static_cast<int>(order.size());
      // With no current focus in the order, Tab lands on the first control and Shift+Tab on the
      // last. For n = 3 without shift: pos = 2, so (2 + 1) % 3 = 0.
      const int pos =
          at == order.end() ? (shift ? 0 : n - 1) : static_cast<int>(at - order.begin());
      d->focus = order[static_cast<size_t>((pos + (shift ? n - 1 : 1)) % n)];
      return;
    }
    default:
      break;
  }
  // Keys below need a focused control.
  if (!focused) return;

  const control_kind kind = focused->control.kind;
  if (kind == control_kind::combo) {
    const int count = static_cast<int>(focused->items.size());
    // Space, F4 or Alt+arrow opens the list. Plain arrows change the selection without opening it.
    if (key == VK_SPACE || key == VK_F4 || (alt && (key == VK_DOWN || key == VK_UP))) {
      open_list(*d, d->focus);
    } else if ((key == VK_DOWN || key == VK_UP) && count > 0) {
      // Without a selection, counting starts at 0. So Down selects entry 1 and Up selects entry 0,
      // since 0 differs from CB_ERR.
      const int from = focused->selection >= 0 ? focused->selection : 0;
      const int to = std::clamp(from + (key == VK_DOWN ? 1 : -1), 0, count - 1);
      // No notification when the clamp leaves the selection unchanged at either end.
      if (to != focused->selection) dialog_select(dialog, focused->control.id, to);
    }
  } else if (key == VK_SPACE) {
    dialog_click(dialog, focused->control.id);
  } else if (kind == control_kind::radio &&
             (key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT)) {
    // Down or Right goes forward in template order and Up or Left goes back, wrapping. The radio
    // reached is focused and clicked, so it becomes checked.
    const int other = next_radio(*d, d->focus, key == VK_DOWN || key == VK_RIGHT ? 1 : -1);
    if (other >= 0) {
      d->focus = other;
      dialog_click(dialog, d->controls[other].control.id);
    }
  }
}

// 0 when nothing has focus.
int dialog_focus(HWND dialog) {
  dialog_state* d = state_of(dialog);
  if (!d || d->focus < 0 || d->focus >= static_cast<int>(d->controls.size())) return 0;
  return d->controls[d->focus].control.id;
}

// The id of the combo whose list is open, or 0 when none is.
int dialog_open_list(HWND dialog) {
  dialog_state* d = state_of(dialog);
  return d && d->open >= 0 ? d->controls[d->open].control.id : 0;
}

int dialog_list_highlight(HWND dialog) {
  dialog_state* d = state_of(dialog);
  return d && d->open >= 0 ? d->highlight : -1;
}
