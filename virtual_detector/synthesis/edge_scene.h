// edge_scene.h - the tilted edge in the beam, for measuring the MTF.
//
// An opaque plate covers half of the panel; its straight edge passes through
// the panel's centre (1536, 1536 in pixel coordinates, where pixel (x, y)
// spans x..x+1 and y..y+1), tilted by kEdgeAngleDegrees against the rows
// (Scene::Edge: the plate covers the rows below the edge) or against the
// columns (Scene::EdgeVertical: it covers the columns right of the edge). A
// pixel's transmission is 1 minus the covered part of its area times
// (1 - kEdgeTransmission): exactly the step seen through the pixel's square
// aperture, which is what makes the MTF of an edge frame the presampling MTF.
#ifndef VD_EDGE_SCENE_H
#define VD_EDGE_SCENE_H

#include "control_protocol.h" // Scene

namespace vd {

inline constexpr double kEdgeAngleDegrees = 2.5;
inline constexpr double kEdgeTransmission = 0.03; // what a 1 mm tungsten plate lets through

inline bool isEdgeScene(Scene scene)
{
    return scene == Scene::Edge || scene == Scene::EdgeVertical;
}

// The transmission of pixel (x, y) in an edge scene, 0..1.
double edgeTransmission(Scene scene, int x, int y);
// The same for the `width` pixels of row y.
void edgeTransmissionRow(Scene scene, int y, float* out, int width);

} // namespace vd

#endif
