#pragma once

#include <QWidget>
#include <memory>

#include "PanelArtwork.h"

namespace quarventa::app {

// The main window's client area below the menu bar: paints the artwork, hosts the controls.
class PanelSurface : public QWidget {
    Q_OBJECT
  public:
    explicit PanelSurface(QWidget* parent);

    // The artwork is laid out once, for the client size measured at start-up.
    void MeasureClient();
    const PanelArtwork* Artwork() const { return m_artwork.get(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::unique_ptr<PanelArtwork> m_artwork;
};

}  // namespace quarventa::app
