-- The Neovim files of editors/neovim, as a user installs them: a source of
-- a project folder is a "lumo" file, and the plugin attaches lumo lsp to it,
-- whose diagnostics then come. Exits 0 when they do, else prints what went
-- wrong and exits 1.
local source = os.getenv('SOURCE')
local failures = {}
local function check(condition, what)
  if not condition then table.insert(failures, what) end
end

vim.g.lumo_executable = os.getenv('LUMO')
vim.cmd('edit ' .. vim.fn.fnameescape(source))
local buffer = vim.api.nvim_get_current_buf()
check(vim.bo[buffer].filetype == 'lumo', 'filetype ' .. vim.bo[buffer].filetype)
check(vim.wait(10000, function() return #vim.lsp.buf_get_clients(buffer) > 0 end, 20), 'no client attached')
vim.api.nvim_buf_set_lines(buffer, 36, 37, false, { '            iww     P6' })
check(vim.wait(10000, function() return #vim.diagnostic.get(buffer) > 0 end, 20), 'no diagnostics after the edit')

local include = os.getenv('INCLUDE')
vim.cmd('edit ' .. vim.fn.fnameescape(include))
check(vim.bo.filetype == 'lumo', 'the include file is ' .. vim.bo.filetype)

for _, client in pairs(vim.lsp.get_active_clients()) do client.stop() end
if #failures > 0 then
  io.stderr:write(table.concat(failures, '\n') .. '\n')
  vim.cmd('cquit 1')
end
vim.cmd('qall!')
