// The base of every entry of the show's timeline.
//
// Positions are show positions: elapsed seconds / show length, 0.0 .. 1.0.
#pragma once

struct imagebuffer;

class effect {
 public:
  double start = 0.0;                         // first position of the window (inclusive)
  double end = 1.0;                           // last position of the window (inclusive)
  struct imagebuffer* imagebuffer = nullptr;  // the surface the effect works on

  virtual ~effect() = default;
  virtual void init() {}                    // once, after the show's set-up gave the parameters
  virtual void do_frame(double /*pos*/) {}  // one frame at position pos

  void set_imagebuffer(struct imagebuffer* ib) { imagebuffer = ib; }
  // start: s, or 0.0 when s is negative or not a number; end: e, cut to 1.0.
  void set_window(double s, double e);
  // start <= pos <= end; a NaN position is never active.
  bool is_active(double pos) const { return start <= pos && pos <= end; }
};

// a + (b - a) x: places a window inside the window [a, b].
inline double lerp(double a, double b, double x) { return a + (b - a) * x; }
