#pragma once
// The networks of the projects that the editor's tests open, by position:
// of examples/demo Cell (ISO), PressLine (RW), Mixing (MPI); of the H1 and
// KVZ fixture (editor/grids/tests/fixtures/h1kvz) Furnace (H1), Yard (KVZ).

namespace editor::test
{
constexpr int kCell = 1;
constexpr int kPressLine = 2;
constexpr int kMixing = 3;
constexpr int kFurnace = 1;
constexpr int kYard = 2;
} // namespace editor::test
