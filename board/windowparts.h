// SPDX-License-Identifier: MIT
#pragma once

#include <array>

class QGridLayout;
class QLabel;
class QWidget;

namespace board
{

class BoardLink;
class ServoView;

using Servos = std::array<ServoView *, 8>;

// What both board windows show alike: the eight servos in the main window's
// order, and the port with where its link leads.
QGridLayout *makeServoGrid(Servos &servos, QWidget *parent);
QLabel *makePortLabel(const BoardLink &link, QWidget *parent);

} // namespace board
