/*
 * Turns an eye and a target into a world-to-camera transform with a pixel projection, and derives
 * culling planes and screen positions from it. MakeLookAtCamera fills the view rows in the order
 * right, depth, up, and the other functions depend on that order. BuildFrustumPlanes gives planes
 * for world points, while ClipPlaneDistance applies the same edge equations to points already in
 * camera space.
 */
#include "world/camera.h"

#include <cmath>
#include <stdexcept>

namespace quorvel::client {
namespace {

using physics::Vector3;

// The side planes sit 0.625 pixel up and left of the screen edges: the
// frustum is the screen rectangle shifted, not widened.
constexpr double kEdgeShift = 0.625;

double RowDot(const double row[4], const Vector3& p) {
  return row[0] * static_cast<double>(p.x) + row[1] * static_cast<double>(p.y) + row[2] * static_cast<double>(p.z) +
         row[3];
}

// The fourth element cancels the eye's own projection on the axis, so the eye itself maps to zero.
void SetRow(double row[4], const Vector3& axis, const Vector3& eye) {
  row[0] = axis.x;
  row[1] = axis.y;
  row[2] = axis.z;
  row[3] = -(static_cast<double>(eye.x) * axis.x + static_cast<double>(eye.y) * axis.y +
             static_cast<double>(eye.z) * axis.z);
}

// The offset is divided along with the normal, which keeps the plane in place. A zero or NaN
// length leaves it untouched.
void Normalise(double plane[4]) {
  const double length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
  if (!(length > 0.0)) return;
  for (int k = 0; k < 4; ++k) plane[k] /= length;
}

}  // namespace

Vector3 NormalizeCameraDirection(const Vector3& v) {
  const double x = v.x;
  const double y = v.y;
  const double z = v.z;
  const double length = std::sqrt(x * x + y * y + z * z);
  // The negated test also refuses a NaN length, so no division ever sees it.
  if (!(length >= 1e-10)) throw std::runtime_error("Degenerate camera direction");
  return {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)};
}

Camera MakeLookAtCamera(const Vector3& eye, const Vector3& target, std::uint32_t width, std::uint32_t height) {
  Camera camera;
  const Vector3 forward = NormalizeCameraDirection(physics::Minus(target, eye));
  // Level and perpendicular to forward: (0, 1, 0) gives right (1, 0, 0) and up (0, 0, 1). A
  // vertical view leaves a zero vector here, and the call throws.
  const Vector3 right = NormalizeCameraDirection({forward.y, -forward.x, 0.0f});
  const Vector3 up = NormalizeCameraDirection(physics::Cross(right, forward));
  SetRow(camera.view[0], right, eye);
  SetRow(camera.view[1], forward, eye);
  SetRow(camera.view[2], up, eye);
  camera.focal = 0.75 * width;
  camera.centre_x = 0.5 * width;
  camera.centre_y = 0.5 * height;
  return camera;
}

FrustumPlanes BuildFrustumPlanes(const Camera& camera, std::uint32_t width, std::uint32_t height, bool normalise) {
  FrustumPlanes out;
  const double* r = camera.view[0];
  const double* f = camera.view[1];
  const double* u = camera.view[2];
  const double focal = camera.focal;
  // The left edge is focal * right / depth + centre_x >= -0.625. Multiplying by depth gives focal
  // * right + mx * depth >= 0, with no division. For a width of 640, mx is 320.625 and the right
  // side keeps 319.375.
  const double mx = camera.centre_x + kEdgeShift;
  const double my = camera.centre_y + kEdgeShift;
  const double w = width;
  const double h = height;
  for (int k = 0; k < 4; ++k) {
    out.planes[FrustumPlanes::kNear][k] = f[k];
    out.planes[FrustumPlanes::kFar][k] = -f[k];
    out.planes[FrustumPlanes::kLeft][k] = focal * r[k] + mx * f[k];
    out.planes[FrustumPlanes::kRight][k] = (w - mx) * f[k] - focal * r[k];
    out.planes[FrustumPlanes::kTop][k] = my * f[k] - focal * u[k];
    out.planes[FrustumPlanes::kBottom][k] = focal * u[k] + (h - my) * f[k];
  }
  // Done before normalising, while the depth row still has unit scale.
  out.planes[FrustumPlanes::kNear][3] -= camera.near_plane;
  out.planes[FrustumPlanes::kFar][3] += camera.far_plane;
  if (normalise) {
    for (auto& plane : out.planes) Normalise(plane);
  }
  return out;
}

// The sign matches the planes of BuildFrustumPlanes: zero or more is inside. The side values are
// scaled by pixels, so compare them only for the same plane.
float ClipPlaneDistance(const Vector3& point, int plane, const Camera& camera, std::uint32_t width,
                        std::uint32_t height) {
  const double r = point.x;
  const double d = point.y;
  const double u = point.z;
  switch (plane) {
    case FrustumPlanes::kNear:
      return point.y - camera.near_plane;
    case FrustumPlanes::kFar:
      return camera.far_plane - point.y;
    case FrustumPlanes::kLeft:
      return physics::ToFloatRange(r * camera.focal + d * (camera.centre_x + kEdgeShift));
    case FrustumPlanes::kRight:
      return physics::ToFloatRange((width - (camera.centre_x + kEdgeShift)) * d - r * camera.focal);
    case FrustumPlanes::kTop:
      return physics::ToFloatRange(d * (camera.centre_y + kEdgeShift) - u * camera.focal);
    default:
      return physics::ToFloatRange(u * camera.focal + (height - (camera.centre_y + kEdgeShift)) * d);
  }
}

// Works only while the view rows are perpendicular unit vectors, since it uses the transpose as
// the inverse.
std::array<double, 3> CameraEye(const Camera& camera) {
  const auto& v = camera.view;
  std::array<double, 3> eye{};
  for (int k = 0; k < 3; ++k) eye[k] = -(v[0][k] * v[0][3] + v[1][k] * v[1][3] + v[2][k] * v[2][3]);
  return eye;
}

// With focal 480, centre_x 320, right 1 and depth 2, k is 240 and screen_x is 560. Up is
// subtracted because screen y grows downwards.
ProjectedPoint ProjectPoint(const Vector3& point, const Camera& camera) {
  ProjectedPoint out;
  out.right = static_cast<float>(RowDot(camera.view[0], point));
  out.depth = static_cast<float>(RowDot(camera.view[1], point));
  out.up = static_cast<float>(RowDot(camera.view[2], point));
  const double inverse = 1.0 / static_cast<double>(out.depth);
  const double k = inverse * camera.focal;
  out.screen_x = static_cast<float>(out.right * k + camera.centre_x);
  out.screen_y = static_cast<float>(camera.centre_y - out.up * k);
  out.z = out.depth;
  out.inverse_depth = static_cast<float>(inverse);
  return out;
}

}  // namespace quorvel::client
