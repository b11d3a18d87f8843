#pragma once

#include "pelorin/core/Var.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/gui/Component.h"

#include <memory>
#include <string>
#include <vector>

namespace pelorin {

// A component that takes descriptions dragged over it also derives from this.
class DragAndDropTarget {
public:
    struct SourceDetails {
        Var description;
        Component* sourceComponent = nullptr;
        Point<int> localPosition;
    };

    virtual ~DragAndDropTarget() = default;
    virtual bool isInterestedInDragSource(const SourceDetails& details) = 0;
    virtual void itemDragEnter(const SourceDetails&) {}
    virtual void itemDragMove(const SourceDetails&) {}
    virtual void itemDragExit(const SourceDetails&) {}
    virtual void itemDropped(const SourceDetails& details) = 0;
};

// A component that takes files dragged in from other programs also derives from this. Paths are the
// names' bytes; positions are in the target's own coordinates.
class FileDragAndDropTarget {
public:
    virtual ~FileDragAndDropTarget() = default;
    virtual bool isInterestedInFileDrag(const std::vector<std::string>& files) = 0;
    virtual void fileDragEnter(const std::vector<std::string>&, int, int) {}
    virtual void fileDragMove(const std::vector<std::string>&, int, int) {}
    virtual void fileDragExit(const std::vector<std::string>&) {}
    virtual void filesDropped(const std::vector<std::string>& files, int x, int y) = 0;
};

// Mixed into an ancestor component; runs at most one in-window drag at a time. The drop is delivered
// at a later turn of the message loop than the release.
class DragAndDropContainer {
public:
    class DragImageComponent;

    DragAndDropContainer();
    virtual ~DragAndDropContainer();
    DragAndDropContainer(const DragAndDropContainer&) = delete;
    DragAndDropContainer& operator=(const DragAndDropContainer&) = delete;

    static DragAndDropContainer* findParentDragContainerFor(Component* c);
    // A null picture drags a snapshot of the whole source.
    void startDragging(const Var& description, Component* source, const Image& dragImage = {});
    bool isDragAndDropActive() const { return dragImageComponent_ != nullptr; }
    DragImageComponent* getDragImageComponent() const { return dragImageComponent_.get(); }

    virtual void dragOperationStarted(const DragAndDropTarget::SourceDetails&) {}
    virtual void dragOperationEnded(const DragAndDropTarget::SourceDetails&) {}

private:
    friend class DragImageComponent;
    std::unique_ptr<DragImageComponent> dragImageComponent_;
    std::shared_ptr<DragAndDropContainer*> alive_;
};

// The translucent picture that follows the pointer; it takes no clicks, so lookups see through it.
class DragAndDropContainer::DragImageComponent final : public Component, private ComponentListener {
public:
    DragImageComponent(DragAndDropContainer& owner, const Var& description, Component& source, const Image& picture);
    ~DragImageComponent() override;

    void paint(Graphics& g) override;
    const Image& getImage() const { return image_; }
    Component* getCurrentTarget() const { return currentTarget_; }
    const DragAndDropTarget::SourceDetails& getDetails() const { return details_; }

private:
    class Forwarder final : public MouseListener {
    public:
        explicit Forwarder(DragImageComponent& owner) : owner_(owner) {}
        void mouseDrag(const MouseEvent& e) override { owner_.dragTo(e); }
        void mouseUp(const MouseEvent& e) override { owner_.dropAt(e); }

    private:
        DragImageComponent& owner_;
    };

    Point<int> topLevelPointOf(const MouseEvent& e) const;
    DragAndDropTarget* findTarget(Point<int> p, Point<int>& localPosition);
    void dragTo(const MouseEvent& e);
    void dropAt(const MouseEvent& e);
    void deliverDrop(Component* target, Point<int> localPosition);
    void componentBeingDeleted(Component& c) override;

    Forwarder forwarder_;
    DragAndDropContainer& owner_;
    SafePointer source_;
    SafePointer currentTarget_;
    SafePointer topLevel_;
    Image image_;
    DragAndDropTarget::SourceDetails details_;
    bool dropPosted_ = false;
};

} // namespace pelorin
