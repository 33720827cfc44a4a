/*
 * Builds and edits triangle meshes for the generated scenes. grid_surface does the real work: it
 * samples a function over a grid of u, v points and emits two triangles per cell, and most shape
 * makers are just parametrisations handed to it. Box sides and cylinder caps are separate pieces
 * joined with append, which re-bases their indices. verts and uvs stay parallel, as do faces and
 * face_material; the transforms move only verts.
 */
#include "geometry.h"

namespace showgen {

void mesh_data::append(const mesh_data& o) {
  // Incoming face indices are offset by the vertex count before the append, so with 4 vertices
  // present a face {0, 1, 2} of o becomes {4, 5, 6}.
  int32_t base = int32_t(verts.size());
  verts.insert(verts.end(), o.verts.begin(), o.verts.end());
  uvs.insert(uvs.end(), o.uvs.begin(), o.uvs.end());
  for (auto f : o.faces) faces.push_back({f[0] + base, f[1] + base, f[2] + base});
  // Materials are copied as they are, so faces and face_material stay the same length only if they
  // already were in o.
  face_material.insert(face_material.end(), o.face_material.begin(), o.face_material.end());
}

// Every face gets the same name, overwriting any earlier ones.
void mesh_data::set_material(const std::string& m) { face_material.assign(faces.size(), m); }

void mesh_data::translate(vec3 d) {
  for (auto& v : verts) v = v + d;
}

void mesh_data::scale(vec3 s) {
  for (auto& v : verts) v = {v.x * s.x, v.y * s.y, v.z * s.z};
}

// Turns counter-clockwise seen from +z; mapping coordinates are left unchanged.
void mesh_data::rotate_z(float a) {
  float c = std::cos(a), s = std::sin(a);
  for (auto& v : verts) v = {c * v.x - s * v.y, s * v.x + c * v.y, v.z};
}

void mesh_data::rotate_x(float a) {
  float c = std::cos(a), s = std::sin(a);
  for (auto& v : verts) v = {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
}

mesh_data grid_surface(int nu, int nv, const std::function<vec3(float, float)>& f, vec2 rep) {
  mesh_data m;
  // The inclusive bounds give nu + 1 columns, so u = 1 repeats the position of u = 0 on closed
  // surfaces but keeps its own mapping coordinate; for nu = 2, u runs 0, 0.5, 1.
  for (int j = 0; j <= nv; ++j) {
    for (int i = 0; i <= nu; ++i) {
      float u = float(i) / nu, v = float(j) / nv;
      m.verts.push_back(f(u, v));
      m.uvs.push_back({u * rep.u, v * rep.v});
    }
  }
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      // a, b, c, d are the cell corners (i, j), (i + 1, j), (i, j + 1), (i + 1, j + 1); for nu = 1
      // the faces are {0, 1, 3} and {0, 3, 2}, both wound so they face along dP/du x dP/dv.
      int32_t a = j * (nu + 1) + i, b = a + 1, c = a + nu + 1, d = c + 1;
      m.faces.push_back({a, b, d});
      m.faces.push_back({a, d, c});
    }
  }
  // Empty names keep face_material as long as faces.
  m.face_material.assign(m.faces.size(), "");
  return m;
}

mesh_data make_plane(float sx, float sy, int nx, int ny, vec2 rep) {
  return grid_surface(
      nx, ny,
      [&](float u, float v) {
        // u and v run along +x and +y, so the plane faces +z; it spans sx by sy, centred on the
        // origin.
        return vec3{(u - 0.5f) * sx, (v - 0.5f) * sy, 0};
      },
      rep);
}

mesh_data make_box(vec3 s) {
  mesh_data m;
  vec3 h = s * 0.5f;
  // Each side: origin corner and two edge vectors whose cross product points outwards.
  struct side {
    vec3 o, a, b;
  };
  const side sides[6] = {
      {{-h.x, -h.y, h.z}, {s.x, 0, 0}, {0, s.y, 0}},   // top
      {{-h.x, h.y, -h.z}, {s.x, 0, 0}, {0, -s.y, 0}},  // bottom
      {{-h.x, -h.y, -h.z}, {s.x, 0, 0}, {0, 0, s.z}},  // front (-y)
      {{h.x, h.y, -h.z}, {-s.x, 0, 0}, {0, 0, s.z}},   // back (+y)
      {{h.x, -h.y, -h.z}, {0, s.y, 0}, {0, 0, s.z}},   // right (+x)
      {{-h.x, h.y, -h.z}, {0, -s.y, 0}, {0, 0, s.z}},  // left (-x)
  };
  for (auto& sd : sides) {
    // Each side is a 1 by 1 grid of 4 vertices and 2 faces that shares no vertices with the
    // others, giving 24 vertices and 12 faces with mapping 0..1 on every side.
    m.append(grid_surface(1, 1, [&](float u, float v) { return sd.o + sd.a * u + sd.b * v; }));
  }
  return m;
}

mesh_data make_sphere(float r, int seg, int rings) {
  return grid_surface(seg, rings, [&](float u, float v) {
    // th is longitude over a full turn and ph latitude from -pi/2 to pi/2, so every vertex of the
    // first and last rows lands on a pole.
    float th = u * 6.2831853f, ph = (v - 0.5f) * 3.1415926f;
    return vec3{r * std::cos(ph) * std::cos(th), r * std::cos(ph) * std::sin(th), r * std::sin(ph)};
  });
}

mesh_data make_torus(float R, float r, int seg, int sides) {
  return grid_surface(seg, sides,
                      [&](float u, float v) {
                        // th goes around the main ring and ph around the tube; the {4, 1} repeat
                        // tiles the mapping four times along the ring.
                        float th = u * 6.2831853f, ph = v * 6.2831853f;
                        float d = R + r * std::cos(ph);
                        return vec3{d * std::cos(th), d * std::sin(th), r * std::sin(ph)};
                      },
                      {4, 1});
}

mesh_data make_cylinder(float r, float hgt, int seg, bool caps) {
  // The side wall is a single row (nv = 1) running from z = 0 to z = hgt.
  mesh_data m = grid_surface(seg, 1, [&](float u, float v) {
    float th = u * 6.2831853f;
    return vec3{r * std::cos(th), r * std::sin(th), v * hgt};
  });
  if (caps) {
    for (int top = 0; top < 2; ++top) {
      mesh_data c;
      // Each cap is a fan from the centre vertex 0 to rim vertices 1 .. seg + 1, where the last
      // rim vertex repeats the first.
      float z = top ? hgt : 0;
      c.verts.push_back({0, 0, z});
      c.uvs.push_back({0.5f, 0.5f});
      for (int i = 0; i <= seg; ++i) {
        float th = 6.2831853f * i / seg;
        c.verts.push_back({r * std::cos(th), r * std::sin(th), z});
        c.uvs.push_back({0.5f + 0.5f * std::cos(th), 0.5f + 0.5f * std::sin(th)});
      }
      for (int i = 0; i < seg; ++i) {
        // The top fan winds counter-clockwise seen from +z and so faces up; the bottom reverses it
        // to face down.
        if (top)
          c.faces.push_back({0, i + 1, i + 2});
        else
          c.faces.push_back({0, i + 2, i + 1});
      }
      c.face_material.assign(c.faces.size(), "");
      m.append(c);
    }
  }
  return m;
}

mesh_data make_tube(const std::function<vec3(float)>& c, float r, int seg, int sides, vec2 rep) {
  return grid_surface(
      seg, sides,
      [&](float u, float v) {
        const float e = 1e-3f;
        // The tangent is a central difference, so c is also sampled slightly outside 0..1 at the
        // ends.
        vec3 p = c(u), t = normalize(c(u + e) - c(u - e));
        // The helper axis switches to x once |t.z| reaches 0.9, so cross(up, t) stays away from
        // zero for near-vertical tangents.
        vec3 up = std::fabs(t.z) < 0.9f ? vec3{0, 0, 1} : vec3{1, 0, 0};
        vec3 n = normalize(cross(up, t)), b = cross(t, n);
        float ph = -v * 6.2831853f;  // this direction keeps the faces pointing outwards
        return p + n * (r * std::cos(ph)) + b * (r * std::sin(ph));
      },
      rep);
}

mesh_data make_moebius(float R, float w, int seg, int across) {
  return grid_surface(seg, across,
                      [&](float u, float v) {
                        // s runs from -w/2 to w/2 across the strip and the cross-section turns by
                        // th/2, half a turn per loop; at u = 1 the point of offset s lies where -s
                        // lies at u = 0, which joins the strip with a twist.
                        float th = u * 6.2831853f, s = (v - 0.5f) * w;
                        float d = R + s * std::cos(th * 0.5f);
                        return vec3{d * std::cos(th), d * std::sin(th), s * std::sin(th * 0.5f)};
                      },
                      {3, 1});
}

}  // namespace showgen
