/*
 * Album-choosing dialog logic over a session and an optional view. `OnInitDialog` defaults the
 * selection to the first album and loads the names. `OnCreate` checks the title, creates the
 * album, reloads the list and selects the new album by name. `OnOK` records the final choice and
 * storage option.
 */
#include "Caravel/src/AlbumDlg.h"

#include <cstring>

namespace caravel {

CAlbumDlg::CAlbumDlg(CAlbumSession* session, UploaderView* view, int32_t selectedAlbum)
    : m_session(session), m_view(view), m_selectedAlbum(selectedAlbum)
{
}

bool CAlbumDlg::FillNames()
{
    // Cleared first, so a failed list fetch leaves no stale names.
    m_names.clear();
    if (!m_session || m_session->GetAlbumList() < 0)
        return false;
    for (int32_t i = 0; i < m_session->GetAlbumCount(); ++i)
        m_names.push_back(CAlbumSession::AlbumName(*m_session->GetAlbum(i)));
    return true;
}

void CAlbumDlg::OnInitDialog()
{
    if (m_selectedAlbum == -1)
        m_selectedAlbum = 0;
    FillNames();
}

bool CAlbumDlg::OnCreate(const std::string& name, const std::string& description)
{
    if (name.empty()) {
        if (m_view)
            m_view->ShowMessage("Must Specify a Title");
        return false;
    }
    if (!m_session)
        return false;
    KqAlbum album;
    // Zeroed so fields the dialog does not set go to the session as zeros.
    std::memset(&album, 0, sizeof album);
    CopyField(album.name, name);
    CopyField(album.description, description);
    if (m_session->ReportResult(m_session->CreateAlbum(album)) != 0)
        return false;
    // The album was created even if the list cannot be reloaded; the old selection stays.
    if (!FillNames())
        return true;
    const std::string stored = CAlbumSession::AlbumName(album);
    // If names repeat, the last match wins.
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == stored)
            m_selectedAlbum = static_cast<int32_t>(i);
    return true;
}

void CAlbumDlg::OnOK(int32_t currentSelection, bool useStorageRoom)
{
    m_selectedAlbum = currentSelection;
    m_useStorageRoom = useStorageRoom;
}

}  // namespace caravel
