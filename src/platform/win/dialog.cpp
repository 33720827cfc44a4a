// The modal dialog host: controls from a template in dialog units, drawn with
// ImGui on an SDL renderer, driving the dialog procedure with WM_INITDIALOG and
// WM_COMMAND.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/win_internal.h"

struct control_state {
  dialog_control control;
  bool checked = false;
  std::vector<std::string> items;  // combo entries
  int selection = CB_ERR;          // combo selection
  bool was_open = false;           // combo drop-down open in the last frame
};

struct dialog_state {
  const dialog_template* tpl = nullptr;
  DLGPROC proc = nullptr;
  std::vector<control_state> controls;
  bool ended = false;
  INT_PTR result = 0;
};

namespace {

dialog_state* state_of(HWND dialog) { return dialog ? dialog->dialog : nullptr; }

control_state* find_control(HWND dialog, int id) {
  dialog_state* d = state_of(dialog);
  if (!d) return nullptr;
  for (control_state& c : d->controls)
    if (c.control.id == id) return &c;
  return nullptr;
}

void send_command(HWND dialog, int id, UINT notification) {
  dialog_state* d = state_of(dialog);
  if (d && d->proc && !d->ended)
    d->proc(dialog, WM_COMMAND, make_wparam(static_cast<UINT>(id), notification), 0);
}

// Dialog units to pixels for an 8-point dialog font: the average character
// of such a font is about 6 x 13 pixels.
float du_x(int v) { return v * 6.0f / 4.0f; }
float du_y(int v) { return v * 13.0f / 8.0f; }

void draw_controls(HWND dialog) {
  dialog_state* d = state_of(dialog);
  for (control_state& c : d->controls) {
    const dialog_control& k = c.control;
    if (d->ended) break;
    ImGui::SetCursorPos(ImVec2(du_x(k.x), du_y(k.y)));
    ImGui::PushID(k.id * 1000 + static_cast<int>(&c - d->controls.data()));
    const ImVec2 size(du_x(k.width), du_y(k.height));
    switch (k.kind) {
      case control_kind::default_button:
      case control_kind::button:
        if (ImGui::Button(k.text, size)) dialog_click(dialog, k.id);
        break;
      case control_kind::radio:
        if (ImGui::RadioButton(k.text, c.checked)) dialog_click(dialog, k.id);
        break;
      case control_kind::check: {
        bool value = c.checked;
        // The template's width shows only the box; its text stays unseen.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
        const bool clicked = ImGui::Checkbox("##box", &value);
        ImGui::PopStyleVar();
        if (clicked) dialog_click(dialog, k.id);
        break;
      }
      case control_kind::static_text:
        ImGui::PushTextWrapPos(du_x(k.x + k.width));
        ImGui::TextUnformatted(k.text);
        ImGui::PopTextWrapPos();
        break;
      case control_kind::combo: {
        ImGui::SetNextItemWidth(size.x);
        const char* preview = (c.selection >= 0 && c.selection < static_cast<int>(c.items.size()))
                                  ? c.items[c.selection].c_str()
                                  : "";
        const bool open = ImGui::BeginCombo("##combo", preview);
        if (open) {
          for (int i = 0; i < static_cast<int>(c.items.size()); ++i) {
            if (ImGui::Selectable(c.items[i].c_str(), i == c.selection)) {
              ImGui::EndCombo();
              c.was_open = false;
              ImGui::PopID();
              dialog_select(dialog, k.id, i);
              return;  // the procedure may have refilled the lists: draw again next frame
            }
          }
          ImGui::EndCombo();
        } else if (c.was_open) {
          // Closed without a choice.
          c.was_open = false;
          ImGui::PopID();
          send_command(dialog, k.id, CBN_CLOSEUP);
          return;
        }
        c.was_open = open;
        break;
      }
    }
    ImGui::PopID();
  }
}

INT_PTR run_modal(HWND dialog) {
  dialog_state* d = state_of(dialog);
  const dialog_template& t = *d->tpl;
  SDL_Window* window =
      SDL_CreateWindow(t.caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       static_cast<int>(du_x(t.width)), static_cast<int>(du_y(t.height)), 0);
  if (!window) return -1;
  dialog->sdl = window;
  if (HICON icon = load_icon(102)) apply_icon(dialog, icon);
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    SDL_DestroyWindow(window);
    dialog->sdl = nullptr;
    return -1;
  }

  IMGUI_CHECKVERSION();
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::StyleColorsLight();
  ImGui::GetStyle().WindowRounding = 0.0f;
  ImGui_ImplSDL2_InitForSDLRenderer(window);
  ImGui_ImplSDLRenderer_Init(renderer);

  while (!d->ended) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      ImGui_ImplSDL2_ProcessEvent(&e);
      const bool close = e.type == SDL_QUIT ||
                         (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
      if (close || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE))
        send_command(dialog, IDCANCEL, BN_CLICKED);
      else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_RETURN)
        send_command(dialog, IDOK, BN_CLICKED);
    }
    if (d->ended) break;

    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    draw_controls(dialog);
    ImGui::End();
    ImGui::Render();
    SDL_SetRenderDrawColor(renderer, 236, 233, 216, 255);
    SDL_RenderClear(renderer);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(renderer);
    SDL_Delay(10);
  }

  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  dialog->sdl = nullptr;
  return d->result;
}

}  // namespace

INT_PTR dialog_box(const dialog_template& tpl, HWND, DLGPROC proc, const dialog_options& options) {
  auto* d = new dialog_state();  // kept: handles given to the procedure stay valid
  d->tpl = &tpl;
  d->proc = proc;
  for (const dialog_control& c : tpl.controls) {
    control_state state;
    state.control = c;
    d->controls.push_back(std::move(state));
  }

  auto* w = new window_record();
  w->dialog = d;
  all_windows().push_back(w);

  proc(w, WM_INITDIALOG, 0, 0);
  if (!d->ended && options.before_loop) options.before_loop(w, options.context);

  INT_PTR result;
  if (d->ended) {
    result = d->result;
  } else if (!options.interactive) {
    dialog_click(w, IDOK);
    result = d->ended ? d->result : 0;
  } else {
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

LRESULT send_dlg_item_message(HWND dialog, int id, UINT message, WPARAM w, LPARAM l) {
  control_state* c = find_control(dialog, id);
  if (!c) return CB_ERR;
  const int count = static_cast<int>(c->items.size());
  switch (message) {
    case CB_ADDSTRING:
      c->items.emplace_back(l ? reinterpret_cast<const char*>(l) : "");
      return count;
    case CB_RESETCONTENT:
      c->items.clear();
      c->selection = CB_ERR;
      return 0;
    case CB_SETCURSEL: {
      const int index = static_cast<int>(static_cast<intptr_t>(w));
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
  if (control_state* c = find_control(dialog, id)) c->checked = state == BST_CHECKED;
}

UINT is_dlg_button_checked(HWND dialog, int id) {
  control_state* c = find_control(dialog, id);
  return c && c->checked ? BST_CHECKED : BST_UNCHECKED;
}

std::string dlg_item_string(HWND dialog, int id, int index) {
  control_state* c = find_control(dialog, id);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return {};
  return c->items[index];
}

void dialog_click(HWND dialog, int id) {
  dialog_state* d = state_of(dialog);
  control_state* c = find_control(dialog, id);
  if (!d || !c) return;
  if (c->control.kind == control_kind::radio) {
    for (control_state& other : d->controls)
      if (other.control.kind == control_kind::radio) other.checked = false;
    c->checked = true;
  } else if (c->control.kind == control_kind::check) {
    c->checked = !c->checked;
  }
  send_command(dialog, id, BN_CLICKED);
}

void dialog_select(HWND dialog, int id, int index) {
  control_state* c = find_control(dialog, id);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return;
  c->selection = index;
  send_command(dialog, id, CBN_SELCHANGE);
  send_command(dialog, id, CBN_CLOSEUP);
}
