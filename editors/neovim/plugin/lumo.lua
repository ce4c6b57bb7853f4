-- lumo lsp for the "lumo" files (see ftdetect/lumo.vim): one server for each
-- project folder, attached to every buffer of it. Written for Neovim 0.7 on:
-- vim.lsp.start_client and buf_attach_client (vim.lsp.start came later).
-- The program is g:lumo_executable, else "lumo" on the PATH.
local clients = {}

local function root_of(file)
  local folder = vim.fn.fnamemodify(file, ':p:h')
  local dir = folder
  while dir ~= '' do
    if #vim.fn.glob(dir .. '/*.mpj', false, true) > 0 then
      return dir
    end
    local parent = vim.fn.fnamemodify(dir, ':h')
    if parent == dir then break end
    dir = parent
  end
  return folder
end

local function attach(buffer)
  local file = vim.api.nvim_buf_get_name(buffer)
  if file == '' then return end
  local root = root_of(file)
  local id = clients[root]
  if id == nil or vim.lsp.get_client_by_id(id) == nil then
    id = vim.lsp.start_client({
      name = 'lumo',
      cmd = { vim.g.lumo_executable or 'lumo', 'lsp' },
      root_dir = root,
    })
    clients[root] = id
  end
  if id ~= nil then
    vim.lsp.buf_attach_client(buffer, id)
  end
end

vim.api.nvim_create_autocmd('FileType', {
  pattern = 'lumo',
  callback = function(event) attach(event.buf) end,
})
