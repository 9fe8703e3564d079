#include "app/shell/home/workspaces_state.h"

namespace stallwick_app {

WorkspacesState::WorkspacesState(QObject* parent) : QObject(parent) {}

const BusinessWorkspace* WorkspacesState::activeBusiness() const {
    if (_businesses.isEmpty()) return nullptr;
    const BusinessWorkspace* active = businessById(_activeBusinessId);
    return active ? active : &_businesses.first();
}

const BusinessWorkspace* WorkspacesState::businessById(const QString& businessId) const {
    const qsizetype index = indexOf(businessId);
    return index < 0 ? nullptr : &_businesses.at(index);
}

qsizetype WorkspacesState::indexOf(const QString& businessId) const { return _indexById.value(businessId, -1); }

void WorkspacesState::setBusinesses(QList<BusinessWorkspace> businesses) {
    const QString previousActive = activeBusiness() ? activeBusiness()->id : QString();
    _businesses = std::move(businesses);
    reindex();
    if (indexOf(_activeBusinessId) < 0) {
        _activeBusinessId = _businesses.isEmpty() ? QString() : _businesses.first().id;
    }
    emit businessesReplaced();
    if (_activeBusinessId != previousActive) emit activeBusinessChanged(_activeBusinessId);
}

void WorkspacesState::setActiveBusinessId(const QString& businessId) {
    if (indexOf(businessId) < 0 || businessId == _activeBusinessId) return;
    _activeBusinessId = businessId;
    emit activeBusinessChanged(_activeBusinessId);
}

bool WorkspacesState::mutate(const QString& businessId, const std::function<void(BusinessWorkspace&)>& change) {
    const qsizetype index = indexOf(businessId);
    if (index < 0) return false;
    change(_businesses[index]);
    if (_businesses.at(index).id != businessId) reindex();  // a change of id keeps the lookup true
    emit businessChanged(_businesses.at(index).id);
    return true;
}

BusinessWorkspace* WorkspacesState::editableBusinessById(const QString& businessId) {
    const qsizetype index = indexOf(businessId);
    return index < 0 ? nullptr : &_businesses[index];
}

void WorkspacesState::noteBusinessChanged(const QString& businessId) {
    if (indexOf(businessId) >= 0) emit businessChanged(businessId);
}

bool WorkspacesState::mutateActive(const std::function<void(BusinessWorkspace&)>& change) {
    const BusinessWorkspace* active = activeBusiness();
    return active && mutate(active->id, change);
}

void WorkspacesState::reindex() {
    _indexById.clear();
    _indexById.reserve(_businesses.size());
    for (qsizetype i = 0; i < _businesses.size(); ++i) _indexById.insert(_businesses.at(i).id, i);
}

}  // namespace stallwick_app
