#pragma once

namespace quorvel::client::world {

/// Field of view in radians for a zoom fraction (clamped to 0..1).
float ZoomFieldOfView(float z);
/// Magnification for a zoom fraction; 1 at 0.
float ZoomMagnification(float z);
/// A look or turn rate slowed for the zoom and scaled by the modifiers
/// (3 times when fast, a third when slow).
float ZoomedLookScale(float value, float z, bool fast, bool slow);
/// The fast and slow modifiers without zoom.
float LookScale(float value, bool fast, bool slow);

}  // namespace quorvel::client::world
