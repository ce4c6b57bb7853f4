" Lumo's assembly sources: the chips' include files (.ash), included sources
" (.inc), and .asm files of a folder that holds a Lumo project (.mpj).
autocmd BufRead,BufNewFile *.ash,*.inc setfiletype lumo
autocmd BufRead,BufNewFile *.asm if !empty(glob(expand('<afile>:p:h') . '/*.mpj')) | set filetype=lumo | endif
