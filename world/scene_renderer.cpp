/*
 * Keeps the device's textures, lightmaps and meshes in step with the loaded assets and the world
 * mesh. PrepareWorld is the entry: it drops what is out of date, uploads textures, then makes the
 * lightmaps and the terrain mesh, both of which depend on the texture ids given out before. Model
 * meshes are made later, when a model is first drawn, and are cached under weak references.
 * Settings changes mostly just raise dirty flags that the frame drawing acts on. A failed backend
 * call becomes an exception carrying the backend's last error.
 */
#include "world/scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

#include "data/asset_names.h"
#include "world/model_geometry.h"
#include "world/triangle_path.h"

namespace quorvel::client::world {
namespace {

using osk::renderer::Image;
using osk::renderer::IndexedImage;
using osk::renderer::TerrainLightmap;
using osk::renderer::Vertex;
using physics::Vector3;

constexpr const char* kMissingKey = "invalid map<K, T> key";

// Searching backwards from position 0 can match at the start alone, so this is a prefix test that
// does not scan the rest of the name.
bool IsTerrainName(const std::string& name) { return name.rfind(kTerrainTexturePrefix, 0) == 0; }

// The assets come before the mesh's own textures when both have the name. The result refers into
// one of the two sets and lasts as long as its entry does.
const data::Bitmap& BitmapNamed(const data::WorldAssets& assets, const WorldMesh& mesh, const std::string& name) {
  if (const data::Bitmap* bitmap = assets.textures.Find(name)) return *bitmap;
  if (const data::Bitmap* bitmap = mesh.textures.Find(name)) return *bitmap;
  throw std::out_of_range(kMissingKey);
}

std::vector<Image> ColourChain(const data::Bitmap& bitmap) {
  std::vector<Image> mips;
  mips.reserve(bitmap.levels.size());
  for (const data::BitmapLevel& level : bitmap.levels) mips.push_back({level.width, level.height, level.pixels});
  return mips;
}

// Pairs each level with the index plane of the same number; fewer planes than levels throws.
std::vector<IndexedImage> IndexedChain(const data::Bitmap& bitmap) {
  std::vector<IndexedImage> mips;
  mips.reserve(bitmap.levels.size());
  for (std::size_t k = 0; k < bitmap.levels.size(); ++k) {
    mips.push_back({bitmap.levels[k].width, bitmap.levels[k].height, bitmap.index_planes.at(k)});
  }
  return mips;
}

// The box of a range of vertices.
void WidenBox(float low[3], float high[3], const Vertex& v, bool first) {
  const float p[3] = {v.x, v.y, v.z};
  for (int k = 0; k < 3; ++k) {
    // The first vertex sets the box outright, so whatever low and high held before has no
    // influence.
    low[k] = first ? p[k] : std::min(low[k], p[k]);
    high[k] = first ? p[k] : std::max(high[k], p[k]);
  }
}

// Gives the squared length of the edges' cross product, which is four times the squared area: legs
// of 1 and 2 at a right angle have area 1 and give 4. Leaving out the root is enough for comparing
// with a limit. The edges are taken in double so that close corners far from the origin keep their
// difference.
double SquaredArea(const Vector3& a, const Vector3& b, const Vector3& c) {
  const double e1[3] = {static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y, static_cast<double>(b.z) - a.z};
  const double e2[3] = {static_cast<double>(c.x) - a.x, static_cast<double>(c.y) - a.y, static_cast<double>(c.z) - a.z};
  const double nx = e1[1] * e2[2] - e1[2] * e2[1];
  const double ny = e1[2] * e2[0] - e1[0] * e2[2];
  const double nz = e1[0] * e2[1] - e1[1] * e2[0];
  return nx * nx + ny * ny + nz * nz;
}

// The mean of three coordinates; in double where the float sum overflows (a
// land near the float limit), which is then within their range again.
float MeanOfThree(float a, float b, float c) {
  const float mean = (a + b + c) / 3.0f;
  return std::isfinite(mean) ? mean : static_cast<float>((static_cast<double>(a) + b + c) / 3.0);
}

// The cell along one axis that holds a value, kept within the grid. Five vertices at spacing 10
// from 0 make cells 0 to 3: 25 falls in cell 2, and 47 would be cell 4 but is held at 3. A grid
// needs at least two vertices, or the range for the clamp is empty.
std::int32_t CellIndex(float value, float origin, float spacing, std::uint32_t vertices) {
  const double cell = std::floor((static_cast<double>(value) - origin) / spacing);
  const double last = static_cast<double>(vertices) - 2.0;
  // Clamping lets a NaN through and converting one to an integer is undefined, so it becomes cell
  // 0 first.
  return static_cast<std::int32_t>(std::clamp(std::isnan(cell) ? 0.0 : cell, 0.0, last));
}

// A white vertex at a world position, as the device meshes take them.
Vertex WhiteVertexAt(const Vector3& p) {
  Vertex v;
  v.x = p.x;
  v.y = p.y;
  v.z = p.z;
  v.rhw = 1.0f;
  v.color = 0xFFFFFFFFu;
  return v;
}

}  // namespace

// The backend is borrowed and must outlive this object, because the destructor still calls it.
SceneRenderer::SceneRenderer(Backend& renderer_backend, SceneLogSink log)
    : backend(&renderer_backend), log_(std::move(log)) {}

SceneRenderer::~SceneRenderer() {
  for (const LightmapKey key : lightmaps) backend->ReleaseLightmap(key);
  if (terrain_mesh != 0) backend->ReleaseMesh(terrain_mesh);
  for (const auto& [geometry, meshes] : model_meshes) {
    // A model with no triangle worth drawing has an entry but no mesh, which 0 stands for.
    if (meshes.mesh != 0) backend->ReleaseMesh(meshes.mesh);
  }
}

// The grid a triangle is really lit by, from 1, or 0 for none. RebuildLightmaps and
// BuildTerrainMesh both ask here, so they agree on which triangles are lit. The texture must have
// been uploaded before, or this throws.
std::int32_t SceneRenderer::DrawnLightingGrid(const WorldTriangle& triangle) const {
  if (triangle.lighting_grid == 0) return 0;
  const auto found = texture_ids.find(triangle.texture);
  if (found == texture_ids.end()) throw std::out_of_range(kMissingKey);
  // A texture without palette indices cannot be lit through the lightmap: it
  // is drawn as it is instead.
  return found->second.indexed_uploaded != 0 ? triangle.lighting_grid : 0;
}

void SceneRenderer::PrepareWorld(const data::WorldAssets& assets, const WorldMesh& mesh, bool force_reload,
                                 bool upload_used_only) {
  const bool mesh_has_textures = !mesh.textures.Textures().empty();
  // A generation of 0 means nothing was uploaded yet, so the first call is not taken for a change.
  // A mesh without textures of its own does not count as a change either.
  const bool release_all = force_reload ||
                           (assets_generation != 0 && assets_generation != assets.textures.Generation()) ||
                           (mesh_has_textures && mesh_generation != 0 && mesh_generation != mesh.textures.Generation());
  // Set before any upload, since UploadTexture reads it to decide whether terrain needs a colour
  // version.
  has_lighting_grids_ = !mesh.lighting_grids.empty();

  for (auto it = model_meshes.begin(); it != model_meshes.end();) {
    // Mesh ranges store texture ids, and these are given out afresh after a full release, so the
    // meshes have to go with the textures. Otherwise only meshes of models that no longer exist
    // are dropped.
    if (release_all || it->first.expired()) {
      if (it->second.mesh != 0) backend->ReleaseMesh(it->second.mesh);
      it = model_meshes.erase(it);
    } else {
      ++it;
    }
  }
  // A broken model stays listed through a reload for as long as it exists.
  std::erase_if(broken_models_, [](const auto& model) { return model.expired(); });
  if (release_all) {
    for (const auto& [name, texture] : texture_ids) backend->ReleaseTexture(texture.id);
    texture_ids.clear();
    assets_generation = 0;
    mesh_generation = 0;
    assets_uploaded = 0;
    mesh_uploaded = 0;
  }
  // Ids run from 1 without gaps because textures are removed all together and not singly, so the
  // count plus one is free.
  next_texture_id_ = texture_ids.size() + 1;

  if (upload_used_only) {
    // The set removes repeats and sorts the names, so ids follow the order of the names.
    std::set<std::string> used;
    for (const auto* list : {&mesh.triangles, &mesh.sky}) {
      for (const WorldTriangle& t : *list) used.insert(t.texture);
    }
    for (const ModelInstance& instance : mesh.instances) {
      if (!instance.geometry) continue;
      for (const std::string& name : instance.geometry->texture_names) {
        used.insert(name);
        // EnsureModelMeshes looks up all three team versions of each texture whatever team the
        // instance has, so all of them must be there.
        for (int team = 0; team < 3; ++team) used.insert(data::TeamTextureName(name, team));
      }
    }
    // The count of uploaded assets is left alone here, so a later full call still goes through the
    // whole set; names already present are passed over.
    for (const std::string& name : used) UploadTexture(name, BitmapNamed(assets, mesh, name));
  } else {
    UploadNewTextures(assets.textures, assets_uploaded);
  }
  assets_generation = assets.textures.Generation();
  if (mesh_has_textures) {
    UploadNewTextures(mesh.textures, mesh_uploaded);
    mesh_generation = mesh.textures.Generation();
  }

  const bool has_terrain = mesh.terrain_triangles != 0;
  // Lightmaps are made anew after a full release, before the first terrain mesh, or when seam
  // blending changes, because blending decides whether they carry materials for their cells.
  if (release_all || (terrain_mesh == 0 && has_terrain) ||
      (has_lighting_grids_ && terrain_seam_blending != built_seam_blending)) {
    RebuildLightmaps(assets, mesh);
  }
  const bool materials = terrain_seam_blending != 0 && has_lighting_grids_ && backend->SupportsTerrainMaterials();
  // The use of materials changes both the order of the vertices and the groups, so switching it
  // needs a new mesh.
  if (release_all || (terrain_mesh == 0 && has_terrain) ||
      (has_terrain && terrain_mesh != 0 && materials != (terrain_materials != 0))) {
    BuildTerrainMesh(assets, mesh, materials);
  }
}

// Uploads a colour version, a palette index version or both under one id. Terrain with index
// planes in a lit world gets indices alone, and TextureFor adds the colours if they are needed
// later. The border tile with index planes gets both; other textures get colours alone.
void SceneRenderer::UploadTexture(const std::string& name, const data::Bitmap& bitmap) {
  // The first bitmap uploaded under a name wins. Assets are uploaded before the mesh's textures,
  // which matches the search order of BitmapNamed.
  if (texture_ids.count(name) != 0) return;
  const bool terrain = IsTerrainName(name);
  const bool marble = name == kBorderTileTexture;
  const bool planes = !bitmap.index_planes.empty();
  const bool indexed = planes && (terrain || marble);
  const bool colour = !(indexed && terrain && has_lighting_grids_);
  const TextureId id = next_texture_id_;
  if (colour && !backend->UploadTexture(id, ColourChain(bitmap))) ThrowBackendFailure(*backend);
  if (indexed && !backend->UploadIndexedTexture(id, IndexedChain(bitmap))) ThrowBackendFailure(*backend);
  // Entered after the uploads have succeeded, so a failure leaves the name unknown and the id free
  // for the next attempt.
  texture_ids[name] = {id, static_cast<std::uint8_t>(colour ? 1 : 0), static_cast<std::uint8_t>(indexed ? 1 : 0)};
  ++next_texture_id_;
}

// The counter says how many entries of the set's order were handled, so just the ones added since
// are uploaded.
void SceneRenderer::UploadNewTextures(const data::TextureSet& set, std::uint64_t& uploaded) {
  const auto& order = set.Order();
  if (uploaded == order.size()) return;
  std::vector<const data::TextureSet::Entry*> fresh;
  for (std::size_t k = std::min<std::size_t>(uploaded, order.size()); k < order.size(); ++k) {
    fresh.push_back(&order[k].get());
  }
  // Sorting by name makes the ids given out in one call independent of the order in which the
  // textures were loaded.
  std::sort(fresh.begin(), fresh.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* entry : fresh) UploadTexture(entry->first, entry->second);
  // Moved on after the last upload. If one throws, the next call repeats the batch and skips the
  // names that got through.
  uploaded = order.size();
}

// The id for a draw that needs the texture's colours, uploading them now if only indices were sent
// before. A name that was not uploaded at all throws.
TextureId SceneRenderer::TextureFor(const data::WorldAssets& assets, const WorldMesh& mesh, const std::string& name) {
  const auto found = texture_ids.find(name);
  if (found == texture_ids.end()) throw std::out_of_range(kMissingKey);
  SceneTexture& texture = found->second;
  if (texture.color_uploaded == 0) {
    if (!backend->UploadTexture(texture.id, ColourChain(BitmapNamed(assets, mesh, name)))) {
      ThrowBackendFailure(*backend);
    }
    texture.color_uploaded = 1;
  }
  return texture.id;
}

// Recreates one lightmap for each lighting grid, in the same order, so that grid n finds its
// lightmap at n - 1. With seam blending each cell also records which texture covers it. Textures
// must be uploaded first, because their ids are the materials.
void SceneRenderer::RebuildLightmaps(const data::WorldAssets& assets, const WorldMesh& mesh) {
  for (const LightmapKey key : lightmaps) backend->ReleaseLightmap(key);
  lightmaps.clear();
  if (!mesh.lighting_grids.empty()) {
    if (!backend->SetPaletteShades(BuildPaletteShadeTable(assets.palette, palette_shading != 0))) {
      ThrowBackendFailure(*backend);
    }
    std::vector<TerrainLightmap> built;
    built.reserve(mesh.lighting_grids.size());
    for (const LightingGrid& grid : mesh.lighting_grids) {
      TerrainLightmap lightmap;
      lightmap.width = grid.columns;
      lightmap.height = grid.rows;
      lightmap.texels = grid.levels;
      // Cells lie between the grid's vertices: 5 columns and 4 rows make 4 by 3, so 12 cells. Each
      // starts at -1, for no material.
      if (terrain_seam_blending != 0) lightmap.cells.assign(std::size_t{grid.rows - 1} * (grid.columns - 1), -1);
      built.push_back(std::move(lightmap));
    }
    if (terrain_seam_blending != 0) {
      const std::size_t terrain = std::min<std::size_t>(mesh.terrain_triangles, mesh.triangles.size());
      for (std::size_t i = 0; i < terrain; ++i) {
        const WorldTriangle& t = mesh.triangles[i];
        const std::int32_t n = DrawnLightingGrid(t);
        if (n == 0) continue;
        // This checked access also covers the unchecked one below, since both lists have the same
        // length.
        const LightingGrid& grid = mesh.lighting_grids.at(static_cast<std::size_t>(n - 1));
        TerrainLightmap& lightmap = built[static_cast<std::size_t>(n - 1)];
        // The middle of a triangle lies inside its cell, whereas its corners lie on edges shared
        // with the neighbours.
        const float cx = MeanOfThree(t.position[0].x, t.position[1].x, t.position[2].x);
        const float cy = MeanOfThree(t.position[0].y, t.position[1].y, t.position[2].y);
        const std::int32_t column = CellIndex(cx, grid.origin_x, grid.cell_x, grid.columns);
        const std::int32_t row = CellIndex(cy, grid.origin_y, grid.cell_y, grid.rows);
        const TextureId id = texture_ids.at(t.texture).id;
        // Materials are listed in order of first use and the cell stores the position in that
        // list. Insertion returns the new element's place, so the subtraction below is valid in
        // both cases.
        auto material = std::find(lightmap.materials.begin(), lightmap.materials.end(), id);
        if (material == lightmap.materials.end()) material = lightmap.materials.insert(material, id);
        // When the two triangles of a cell have different textures, the later one in the list
        // decides.
        lightmap.cells[static_cast<std::size_t>(row) * (grid.columns - 1) + static_cast<std::size_t>(column)] =
            static_cast<std::int32_t>(material - lightmap.materials.begin());
      }
    }
    for (const TerrainLightmap& lightmap : built) {
      const LightmapKey key = backend->CreateLightmap(lightmap);
      if (key == 0) ThrowBackendFailure(*backend);
      // Stored one at a time, so if a later one fails, those already made can still be released by
      // the destructor or the next rebuild.
      lightmaps.push_back(key);
    }
  }
  // The new lightmaps hold just the grid's own levels; the flag makes RefreshLighting fill in the
  // lighting before the next frame uses them.
  lightmaps_dirty = 1;
  uploaded_lights.clear();
  built_seam_blending = terrain_seam_blending;
}

// Sorts the terrain's triangles into chunks by area, texture and grid, and writes them into one
// vertex buffer in key order. DrawTerrainMesh relies on that order to join neighbouring chunks and
// to draw a group as one range.
void SceneRenderer::BuildTerrainMesh(const data::WorldAssets& assets, const WorldMesh& mesh, bool materials) {
  if (terrain_mesh != 0) backend->ReleaseMesh(terrain_mesh);
  terrain_mesh = 0;
  terrain_ranges.clear();
  material_groups.clear();
  terrain_materials = materials ? 1 : 0;
  composite_textures.clear();
  // A terrain tag with more than one layer has a composite texture, named by the prefix and the
  // tag's index. MakeTerrainDrawState clamps these.
  for (std::size_t i = 0; i < assets.terrain_tags.size(); ++i) {
    if (assets.terrain_tags[i].layers.size() <= 1) continue;
    const auto found = texture_ids.find(kTerrainTexturePrefix + std::to_string(i));
    if (found != texture_ids.end()) composite_textures.insert(found->second.id);
  }

  const float divisions = materials ? 4.0f : 8.0f;
  // A width of 1024 in 8 divisions gives chunks 128 wide, so a triangle centred at x = 300 goes to
  // column 2. The lower limit of 1 keeps the division below from using zero when the land has no
  // extent.
  const float cell_width = std::max(assets.land.extent_x / divisions, 1.0f);
  const float cell_height = std::max(assets.land.extent_y / divisions, 1.0f);
  // Key: (grid, column, row, texture) with material grids, so one cell's
  // chunks lie together; else (texture, grid, column, row).
  using Key = std::tuple<std::uint64_t, std::int64_t, std::int64_t, std::int64_t>;
  struct Chunk {
    TextureId texture = 0;
    std::int32_t grid = 0;
    std::int32_t column = 0;
    std::int32_t row = 0;
    std::vector<Vertex> vertices;
  };
  std::map<Key, Chunk> chunks;
  const std::size_t terrain = std::min<std::size_t>(mesh.terrain_triangles, mesh.triangles.size());
  for (std::size_t i = 0; i < terrain; ++i) {
    const WorldTriangle& t = mesh.triangles[i];
    const std::int32_t n = DrawnLightingGrid(t);
    // Lit triangles are drawn from palette indices and need just the id; unlit ones go through
    // TextureFor, which makes sure the colours are there.
    const TextureId texture = n != 0 ? texture_ids.at(t.texture).id : TextureFor(assets, mesh, t.texture);
    const float cx = MeanOfThree(t.position[0].x, t.position[1].x, t.position[2].x);
    const float cy = MeanOfThree(t.position[0].y, t.position[1].y, t.position[2].y);
    // Rounding down, not towards zero, keeps a middle at -5 in column -1 rather than mixing it
    // with column 0.
    const auto column = static_cast<std::int32_t>(std::floor(cx / cell_width));
    const auto row = static_cast<std::int32_t>(std::floor(cy / cell_height));
    const Key key = materials ? Key{static_cast<std::uint64_t>(n), column, row, static_cast<std::int64_t>(texture)}
                              : Key{texture, n, column, row};
    Chunk& chunk = chunks[key];
    // A chunk without vertices was created by the lookup just above, so its fields are set now.
    if (chunk.vertices.empty()) chunk = {texture, n, column, row, {}};
    const LightingGrid* grid = n != 0 ? &mesh.lighting_grids.at(static_cast<std::size_t>(n - 1)) : nullptr;
    for (int k = 0; k < 3; ++k) {
      const Vector3& p = t.position[k];
      Vertex v = WhiteVertexAt(p);
      if (grid != nullptr) {
        const auto [lu, lv] = grid->TextureCoordinate(p.x, p.y);
        // The specular slot carries the place in the lightmap, since u and v are taken by the
        // texture.
        v.specular = PackLightmapCoordinate(lu, lv);
      }
      v.u = t.uv[k][0];
      v.v = t.uv[k][1];
      chunk.vertices.push_back(v);
    }
  }

  std::vector<Vertex> vertices;
  vertices.reserve(terrain * 3);
  const Chunk* previous = nullptr;
  for (const auto& [key, chunk] : chunks) {
    TerrainChunk range;
    range.first_vertex = static_cast<std::int32_t>(vertices.size());
    range.vertex_count = static_cast<std::int32_t>(chunk.vertices.size());
    range.texture = chunk.texture;
    range.lighting_grid = chunk.grid;
    range.column = chunk.column;
    range.row = chunk.row;
    for (std::size_t k = 0; k < chunk.vertices.size(); ++k) WidenBox(range.min, range.max, chunk.vertices[k], k == 0);
    vertices.insert(vertices.end(), chunk.vertices.begin(), chunk.vertices.end());
    if (materials && chunk.grid != 0) {
      const bool same_cell = previous != nullptr && previous->grid == chunk.grid && previous->column == chunk.column &&
                             previous->row == chunk.row;
      // Chunks of one grid cell that differ only in texture share a group, provided their vertices
      // follow on without a gap. Another grid, column or row starts a new one.
      if (material_groups.empty() || !same_cell ||
          material_groups.back().first_vertex + material_groups.back().vertex_count != range.first_vertex) {
        TerrainMaterialGroup group;
        group.first_vertex = range.first_vertex;
        group.lighting_grid = chunk.grid;
        // The box begins as the first chunk's box and grows with each chunk that joins.
        std::copy(range.min, range.min + 3, group.min);
        std::copy(range.max, range.max + 3, group.max);
        material_groups.push_back(group);
      }
      TerrainMaterialGroup& group = material_groups.back();
      group.vertex_count += range.vertex_count;
      for (int k = 0; k < 3; ++k) {
        group.min[k] = std::min(group.min[k], range.min[k]);
        group.max[k] = std::max(group.max[k], range.max[k]);
      }
    }
    // Chunks in a group are listed here as well; DrawTerrainMesh skips the lit ones while
    // materials are on.
    terrain_ranges.push_back(range);
    previous = &chunk;
  }
  // Without terrain the mesh stays 0, which DrawFrame and PrepareWorld read as no mesh.
  if (!vertices.empty()) {
    terrain_mesh = backend->CreateMesh(vertices, {});
    if (terrain_mesh == 0) ThrowBackendFailure(*backend);
  }
}

// Returns the cached mesh of a model or makes it: one vertex buffer shared by four index lists,
// one for each set of team textures. The textures must be uploaded already. Bad model data throws,
// and DrawModels then leaves the model out.
const ModelMeshes& SceneRenderer::EnsureModelMeshes(const data::WorldAssets& assets, const WorldMesh& mesh,
                                                    const std::shared_ptr<ModelGeometry>& geometry,
                                                    SceneDrawStats& stats) {
  // A weak key lets the model be freed while its mesh is cached; PrepareWorld removes the entry
  // afterwards.
  const std::weak_ptr<ModelGeometry> key = geometry;
  if (const auto found = model_meshes.find(key); found != model_meshes.end()) return found->second;

  const ModelGeometry& model = *geometry;
  std::vector<Vertex> vertices;
  std::vector<std::uint16_t> triangle_textures;
  vertices.reserve(std::size_t{model.triangle_count} * 3);
  triangle_textures.reserve(model.triangle_count);
  for (const data::ShapePolygon& face : model.faces) {
    ForEachFanTriangle(face,
                       [&](const data::ShapeCorner& ca, const data::ShapeCorner& cb, const data::ShapeCorner& cc) {
                         const data::ShapeCorner* corners[3] = {&ca, &cb, &cc};
                         const Vector3& a = model.vertices.at(ca.vertex);
                         const Vector3& b = model.vertices.at(cb.vertex);
                         const Vector3& c = model.vertices.at(cc.vertex);
                         // A triangle with next to no area is skipped before either list grows, so
                         // triangle t keeps its texture at t and its vertices at 3t to 3t + 2.
                         if (SquaredArea(a, b, c) < kDegenerateArea) return;
                         triangle_textures.push_back(face.texture);
                         for (const data::ShapeCorner* corner : corners) {
                           const Vector3& p = model.vertices[corner->vertex];
                           Vertex v = WhiteVertexAt(p);
                           v.u = corner->u;
                           v.v = corner->v;
                           vertices.push_back(v);
                         }
                       });
  }

  ModelMeshes entry;
  std::vector<std::uint32_t> indices;
  // Each of the four variants lists every vertex once.
  indices.reserve(vertices.size() * 4);
  for (int variant = 0; variant < 4; ++variant) {
    std::vector<TextureId> ids;
    ids.reserve(model.texture_names.size());
    for (const std::string& name : model.texture_names) {
      // Variant 0 uses the names as they are, and variants 1 to 3 use the names for teams 0 to 2.
      ids.push_back(TextureFor(assets, mesh, variant == 0 ? name : data::TeamTextureName(name, variant - 1)));
    }
    // Grouping by texture gives one range, and so one draw, for each texture of a variant. A face
    // with a texture number past the list throws here.
    std::map<TextureId, std::vector<std::uint32_t>> groups;
    for (std::size_t t = 0; t < triangle_textures.size(); ++t)
      groups[ids.at(triangle_textures[t])].push_back(static_cast<std::uint32_t>(t));
    for (const auto& [texture, triangles] : groups) {
      ModelMeshRange range;
      range.first_index = static_cast<std::int32_t>(indices.size());
      range.index_count = static_cast<std::int32_t>(triangles.size() * 3);
      range.texture = texture;
      for (const std::uint32_t t : triangles) {
        // Triangle 5 gives the indices 15, 16 and 17.
        indices.insert(indices.end(), {3 * t, 3 * t + 1, 3 * t + 2});
      }
      entry.variants[variant].push_back(range);
    }
  }
  // With nothing to draw the entry keeps mesh 0 and has no ranges. It is cached all the same, so
  // the work is not repeated each frame.
  if (!vertices.empty()) {
    entry.mesh = backend->CreateMesh(vertices, indices);
    if (entry.mesh == 0) ThrowBackendFailure(*backend);
    ++stats.model_mesh_uploads;
  }
  // Stored after everything has succeeded, so a failure leaves no half-made entry in the cache.
  return model_meshes.emplace(key, std::move(entry)).first->second;
}

// Takes over new settings without calling the backend. The flags raised here are acted on by
// RefreshLighting at the start of the next frame, so several changes in between cost one refresh.
void SceneRenderer::ApplyGraphicsSettings(const SceneGraphicsSettings& settings) {
  const auto flag = [](bool value) { return static_cast<std::uint8_t>(value ? 1 : 0); };
  // Compared before storing, so applying the same settings again causes no uploads.
  if (flag(settings.static_lighting) != static_lighting || flag(settings.palette_shading) != palette_shading ||
      flag(settings.dynamic_lighting) != dynamic_lighting) {
    static_lighting = flag(settings.static_lighting);
    palette_shading = flag(settings.palette_shading);
    dynamic_lighting = flag(settings.dynamic_lighting);
    lightmaps_dirty = 1;
    palette_dirty = 1;
  }
  anisotropy = settings.anisotropy;
  if (flag(settings.terrain_shading) != terrain_shading) {
    lightmaps_dirty = 1;
    terrain_shading = flag(settings.terrain_shading);
  }
  // Values above 2 become 2, and so would a negative one, because it turns into a very large
  // number in the unsigned conversion.
  lod_setting = static_cast<std::int32_t>(std::min(static_cast<std::uint32_t>(settings.model_lod), 2u));
  // No flag is needed for this one: RefreshLighting and PrepareWorld compare it with the value the
  // lightmaps were built with.
  terrain_seam_blending = flag(settings.terrain_seam_blending);
}

// Counts every failure but logs a model once, as the insertion fails when it is already listed.
// DrawModels checks the same list and does not try the model again.
void SceneRenderer::ReportBrokenModel(const std::shared_ptr<ModelGeometry>& geometry, const std::exception& error) {
  ++skipped_model_draws;
  if (!broken_models_.insert(geometry).second) return;
  if (log_) log_(std::string("Model left out of the scene: ") + error.what());
}

// Reads the backend's last error, so it should follow the failed call directly, before another
// call can replace the message.
void ThrowBackendFailure(const Backend& backend) { throw std::runtime_error(backend.LastError()); }

}  // namespace quorvel::client::world
